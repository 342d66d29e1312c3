/*
 * Turns a binary image into a C header that declares it as an unsigned char array plus its length.
 * source_array_names derives the array, length and header names from the text before the first "."
 * of the image's file name, and refuses names whose array would not compile. generate_source_array
 * first gets those names, then builds the whole header text in memory. It pads the array with zero
 * elements up to a multiple of 256 and hands the text to write_file_atomic in one call. Every
 * refusal or write failure is reported through the console as "generate array for <name> failed:
 * ...".
 */
#include "frontend/source_array.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "platform/atomic_file.h"
#include "platform/console.h"

namespace kvx {

namespace {

// The longest derived name, base + "_bin_len", must fit a 32-byte field with its terminator.
constexpr size_t kMaxBaseName = 23;

// Writes "0x" and two lowercase hex digits, so 0xAB becomes "0xab", with a comma after it when
// asked.
void append_hex_element(std::string& text, uint8_t value, bool comma) {
  static constexpr char kDigits[] = "0123456789abcdef";
  text += "0x";
  text += kDigits[value >> 4];
  text += kDigits[value & 0xF];
  if (comma) text += ',';
}

// Letters, digits and "_", not starting with a digit. The array name ends in "_bin", so it is
// never a keyword.
bool is_c_identifier(const std::string& name) {
  const auto word_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  // Any byte outside ASCII letters, digits and "_" fails, so "my-fw_bin", "sub/fw_bin" and a UTF-8
  // name are all refused. A leading digit fails too, as in "1st_bin".
  return !name.empty() && !(name[0] >= '0' && name[0] <= '9') &&
         std::all_of(name.begin(), name.end(), word_char);
}

}  // namespace

bool source_array_names(Console& console, const char* file_name, SourceArrayNames* names) {
  if (file_name == nullptr) file_name = "";
  // Only the first "." counts: "aprom.old.bin" gives base "aprom", and ".bin" gives an empty base
  // and the array "_bin".
  const char* dot = std::strchr(file_name, '.');
  if (dot == nullptr) {
    console.message(Severity::kError, "generate array for %s failed: the file name has no \".\"\n",
                    file_name);
    return false;
  }
  const std::string base(file_name, static_cast<size_t>(dot - file_name));
  // 23 characters plus "_bin_len" (8) makes 31, which leaves room for the terminator in 32 bytes;
  // a 24-character base is refused.
  if (base.size() > kMaxBaseName) {
    console.message(Severity::kError,
                    "generate array for %s failed: \"%s\" is longer than %zu characters\n",
                    file_name, base.c_str(), kMaxBaseName);
    return false;
  }
  names->array = base + "_bin";
  if (!is_c_identifier(names->array)) {
    console.message(Severity::kError, "generate array for %s failed: %s is not a C identifier\n",
                    file_name, names->array.c_str());
    return false;
  }
  names->length = names->array + "_len";
  names->output = base + "_bin.h";
  return true;
}

int32_t generate_source_array(Console& console, const uint8_t* bytes, uint32_t count,
                              const char* file_name) {
  if (file_name == nullptr) file_name = "";
  SourceArrayNames names;
  if (!source_array_names(console, file_name, &names)) return -1;
  const std::string& array_name = names.array;
  const std::string& length_name = names.length;
  const std::string& output_name = names.output;
  // Rounds count up to a multiple of 256: 3 gives 256, 4096 stays 4096, 10804 gives 11008, and 0
  // gives 0. The sum is done in 64 bits so that a count near UINT32_MAX does not wrap to 0.
  const uint64_t declared = (uint64_t{count} + 255) & ~uint64_t{255};

  // The whole text is made first so that a failed write leaves no half file behind.
  std::string text;
  // Five characters per element ("0xNN,"), two for each line break after 16 elements, and slack
  // for the two declaration lines.
  text.reserve(static_cast<size_t>(declared) * 5 + declared / 16 * 2 + 128);
  text += "unsigned char " + array_name + "[" + std::to_string(declared) + "]=\n{\n\t";
  for (uint64_t i = 0; i < declared; ++i) {
    // Every 16th element starts a new tab-indented line.
    if (i != 0 && i % 16 == 0) text += "\n\t";
    // bytes is read only below count, so an empty image may pass nullptr. Image bytes always get a
    // comma, and padding gets one except on the last element. A whole multiple of 256 therefore
    // ends on a comma, and a padded array does not.
    if (i < count) {
      append_hex_element(text, bytes[i], true);
    } else {
      append_hex_element(text, 0, i != declared - 1);
    }
  }
  text += "\n};\n";
  text += "unsigned int " + length_name + " = " + std::to_string(count) + ";\n";

  const std::span<const uint8_t> out(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  std::string error;
  // Any result other than kOk fails, with the reason from file_error_reason; a directory in the
  // header's place reads "not a regular file".
  if (write_file_atomic(output_name, out, &error) != FileWrite::kOk) {
    const std::string reason(file_error_reason(error, output_name));
    console.message(Severity::kError, "generate array for %s failed: cannot write %s (%s)\n",
                    file_name, output_name.c_str(), reason.c_str());
    return -1;
  }
  console.print("generate array for %s done!\n", file_name);
  return 0;
}

}  // namespace kvx

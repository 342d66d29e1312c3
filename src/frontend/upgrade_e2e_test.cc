// The built kvx_upgrade against a virtual rack: the listing, the order, the exit statuses, the
// refused forms and the conversion form.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using testing::file_exists;
using testing::read_file;
using testing::run_tool;
using testing::TempDir;
using testing::tool_path;
using testing::ToolResult;
using testing::write_file;

// Runs the built kvx_upgrade (and kvx_cli once) as child processes against a virtual rack kept in
// a scratch directory, which KVX_PORT names as "sim:" plus the directory and its options. Each
// test then checks the exact output, the exit status and the board state the kvx_sim tool shows. A
// "faults" file written into the directory before a run makes the chosen exchanges of the virtual
// boards fail. Every expected output starts with the banner, because the tool prints it before it
// looks at any form.
const std::string kBanner =
    "KVX service MCU tool for Stellamar controllers. Tool version: 02.03,dflash version:15\n";

// Counts every match, overlapping ones included, since each search restarts one character past the
// last match: "aa" is found twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class UpgradeTool : public ::testing::Test {
 protected:
  // The test directory is also the working directory, so conversion outputs such as fw_bin.h land
  // there. The default options add only ",fast"; rack tests pass ",boards=3,fast".
  ToolResult upgrade(const std::vector<std::string>& args = {},
                     const std::string& options = ",fast") {
    return run_tool(tool_path("kvx_upgrade"), args, {{"KVX_PORT", "sim:" + dir_.path() + options}},
                    dir_.path());
  }
  // Reads one board's stored state through kvx_sim's show command; tests search it for its mode=,
  // fw= and sn= lines.
  std::string show(int board) {
    return run_tool(tool_path("kvx_sim"), {"show", dir_.path(), std::to_string(board)}).out;
  }
  TempDir dir_;
};

// The listing is compared byte for byte at the head of the output. A second run over the same
// directory finds each board already on the new firmware, reports "Same version!" three times and
// exits 0.
TEST_F(UpgradeTool, Rack_UpgradesEveryBoardLastFirstAndAgain) {
  const ToolResult r = upgrade({}, ",boards=3,fast");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string listing = kBanner +
                              "\nFound 3 pcs of Stellamar Controllers.\n"
                              "Index     Product       SN\n"
                              "-----------------------------------\n"
                              "00        Falcet 512      KVX0000000001\n"
                              "01        Falcet 512      KVX0000000002\n"
                              "02        Falcet 512      KVX0000000003\n\n\n";
  EXPECT_EQ(r.out.substr(0, listing.size()), listing);
  const size_t b2 =
      r.out.find("Start to upgrade firmware of Stellamar Controller SN(KVX0000000003)\n");
  const size_t b1 =
      r.out.find("Start to upgrade firmware of Stellamar Controller SN(KVX0000000002)\n");
  const size_t b0 =
      r.out.find("Start to upgrade firmware of Stellamar Controller SN(KVX0000000001)\n");
  ASSERT_NE(b0, std::string::npos);
  // Boards are upgraded from the highest index down, so board 02's start line comes before 01's
  // and 01's before 00's.
  EXPECT_LT(b2, b1);
  EXPECT_LT(b1, b0);
  EXPECT_EQ(count(r.out, "firmware version: 00010405  ===> 00010406\n"), 3u);
  EXPECT_EQ(count(r.out, "=== UPDATE_APROM operation completed ===\n\n"), 3u);
  EXPECT_EQ(count(r.out, "=== UPDATE DATA FLASH operation completed ===\n\n"), 3u);
  for (int board = 0; board < 3; ++board) {
    const std::string state = show(board);
    EXPECT_NE(state.find("mode=application\n"), std::string::npos) << state;
    EXPECT_NE(state.find("fw=1.460000   # version 01.46\n"), std::string::npos) << state;
    EXPECT_NE(state.find("sn=KVX000000000" + std::to_string(board + 1) + "\n"), std::string::npos);
  }

  const ToolResult again = upgrade();
  EXPECT_EQ(again.exit_code, 0) << again.out;
  EXPECT_EQ(count(again.out, "Same version!\nfirmware version: 00010406  ===> 00010406\n"), 3u);
}

// For the first case: board 02 completes both steps, then board 01's announcement fails and the
// run stops, giving 1 and 1. In the last case board 00 is upgraded last, so only its data flash
// step is missing: 3 and 2.
TEST_F(UpgradeTool, FailedSteps_ExitNonzeroWithTheirLines) {
  struct Case {
    const char* faults;
    int upgraded;      // boards whose APROM step completed
    int dataflash_ok;  // data flash steps that completed
  };
  for (const Case& c : {
           // Board 01's announcement fails: the run ends, board 00 is left alone.
           Case{"board=1 code=0xA0 fail-write\n", 1, 1},
           // Every board refuses its data flash image: the run goes on, nothing is written.
           Case{"code=0xC3 status=2\n", 3, 3},
           // A piece of the read-back comes short: zeros are not taken for the board's data.
           Case{"board=0 code=0xC4 nth=100 short-read=8\n", 3, 2},
       }) {
    TempDir dir;
    write_file(dir.file("faults"), std::string(c.faults));
    const ToolResult r = run_tool(tool_path("kvx_upgrade"), {},
                                  {{"KVX_PORT", "sim:" + dir.path() + ",boards=3,fast"}});
    // 255 follows from the failed status in all three cases: upgrade_exit_status checks a failed
    // step before the run's own result.
    EXPECT_EQ(r.exit_code, 255) << c.faults << r.out;
    EXPECT_EQ(count(r.out, "=== UPDATE_APROM operation completed ===\n\n"),
              static_cast<size_t>(c.upgraded))
        << c.faults;
    EXPECT_EQ(count(r.out, "=== UPDATE DATA FLASH operation completed ===\n\n"),
              static_cast<size_t>(c.dataflash_ok))
        << c.faults;
  }
}

// The failed count makes count_usable print its line and refuse, so the run returns 1 with no
// listing printed, and the exit status is 1.
TEST_F(UpgradeTool, BoardCountUnusable_NothingUpgraded) {
  write_file(dir_.file("faults"), std::string("count-fail\n"));
  const ToolResult r = upgrade();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, kBanner + "The board count could not be read: nothing to upgrade\n");
}

// Two words other than "help" are refused, and so are three. Four words are refused unless the
// last is "gen", and five or more fall through to help. Every one of these forms exits 1.
TEST_F(UpgradeTool, Forms_HelpRefusalsAndConversion) {
  const std::string help = kBanner + "Command format as below: \nkvx_cli.exe \n";
  const std::string refused = kBanner + "This operation NOT permitted!!!\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  for (const Case& c :
       {Case{{"help"}, help}, Case{{"help", "verbose"}, help}, Case{{"helpx"}, refused},
        Case{{"a.bin", "b.bin"}, refused}, Case{{"a.bin", "b.bin", "gen2"}, refused},
        Case{{"a", "b", "c", "d"}, help}}) {
    // Only the one-word upgrade form installs the port, so a malformed port option changes nothing
    // here.
    const ToolResult r = upgrade(c.args, ",bad-option");  // KVX_PORT is not looked at
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, c.out);
  }

  // The three-byte image's array is expected to carry a 0x00 after its three bytes. The 4096-byte
  // file's array is expected to record that length.
  write_file(dir_.file("fw.bin"), std::string("\xAA\xBB\xCC", 3));
  write_file(dir_.file("df.bin"), std::string(4096, '\x01'));
  const ToolResult r = upgrade({"fw.bin", "df.bin", "gen"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kBanner + "generate array for fw.bin done!\ngenerate array for df.bin done!\n");
  EXPECT_NE(read_file(dir_.file("fw_bin.h")).find("0xaa,0xbb,0xcc,0x00,"), std::string::npos);
  EXPECT_NE(read_file(dir_.file("df_bin.h")).find("unsigned int df_bin_len = 4096;\n"),
            std::string::npos);

  // Both inputs are opened before either array is written.
  ASSERT_TRUE(std::filesystem::remove(dir_.file("fw_bin.h")));
  // fw.bin opens but none.bin does not; both are opened before any array is written, so the
  // removed fw_bin.h must stay absent.
  const ToolResult missing = upgrade({"fw.bin", "none.bin", "gen"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, kBanner + "open file of none.bin failed\n");
  EXPECT_FALSE(file_exists(dir_.file("fw_bin.h")));

  // 28 characters plus ".bin" make 32, one past the 31-character limit.
  const std::string long_name(28, 'n');
  write_file(dir_.file(long_name + ".bin"), std::string("x"));
  const ToolResult too_long = upgrade({long_name + ".bin", "fw.bin", "gen"});
  EXPECT_EQ(too_long.exit_code, 1);
  EXPECT_EQ(too_long.out,
            kBanner + "file name " + long_name + ".bin is longer than 31 characters\n");

  // 524289 bytes is one past the 524288-byte buffer; the size is checked when the file is opened,
  // so big_bin.h is never written.
  write_file(dir_.file("big.bin"), std::string(524289, '\0'));
  const ToolResult too_big = upgrade({"big.bin", "fw.bin", "gen"});
  EXPECT_EQ(too_big.exit_code, 1);
  EXPECT_EQ(too_big.out, kBanner + "file big.bin is larger than the 524288-byte transfer buffer\n");
  EXPECT_FALSE(file_exists(dir_.file("big_bin.h")));
}

// Both names are checked before anything is written: a name whose array would not compile, or
// two files with one output file, leave no file behind.
TEST_F(UpgradeTool, ConversionNames_RefusedBeforeAnythingIsWritten) {
  // The first three cases must collide on one output name, fw.bin and FW.cfg only once letter case
  // is ignored. A hyphen, a leading digit and a directory part each give a name that is not a C
  // identifier.
  ASSERT_TRUE(std::filesystem::create_directory(dir_.file("sub")));
  for (const char* name :
       {"a.bin", "b.cfg", "fw.bin", "FW.cfg", "my-fw.bin", "1st.cfg", "sub/fw2.bin"}) {
    write_file(dir_.file(name), std::string("\x01\x02", 2));
  }
  struct Case {
    std::vector<std::string> args;
    std::string out;  // after the banner
  };
  const Case cases[] = {
      {{"./a.bin", "./b.cfg"}, "generate array for ./b.cfg failed: ./a.bin writes _bin.h too\n"},
      {{"fw.bin", "FW.cfg"}, "generate array for FW.cfg failed: fw.bin writes fw_bin.h too\n"},
      {{"fw.bin", "fw.bin"}, "generate array for fw.bin failed: fw.bin writes fw_bin.h too\n"},
      {{"fw.bin", "my-fw.bin"},
       "generate array for my-fw.bin failed: my-fw_bin is not a C identifier\n"},
      {{"1st.cfg", "fw.bin"}, "generate array for 1st.cfg failed: 1st_bin is not a C identifier\n"},
      {{"fw.bin", "sub/fw2.bin"},
       "generate array for sub/fw2.bin failed: sub/fw2_bin is not a C identifier\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("gen");
    const ToolResult r = upgrade(args, ",bad-option");
    EXPECT_EQ(r.exit_code, 1) << c.out;
    EXPECT_EQ(r.out, kBanner + c.out);
  }
  // The walk is recursive, so an array written into sub/ would be caught too.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().string().find("_bin.h"), std::string::npos) << entry.path();
  }
}

// A dump whose file cannot be written keeps its fixed lines, says why on one line of standard
// error naming the file, and fails without claiming completion.
TEST_F(UpgradeTool, DumpFileNotWritten_SaysWhyAndFails) {
  // The dump reads the data flash of the virtual set kept in the "set" subdirectory into the named
  // file, relative to the test directory.
  const auto dump = [&](const std::string& name) {
    return run_tool(tool_path("kvx_cli"), {"dflash", "get", name},
                    {{"KVX_PORT", "sim:" + dir_.path() + "/set,fast"}}, dir_.path());
  };
  const ToolResult written = dump("out.bin");
  EXPECT_EQ(written.exit_code, 0) << written.out;
  EXPECT_TRUE(file_exists(dir_.file("out.bin")));
  ASSERT_TRUE(std::filesystem::create_directory(dir_.file("dir.bin")));
  // A missing parent directory, and a directory where the file should be, both fail at open. The
  // output still shows the progress reaching 100%, then the three failure lines, with no
  // "completed". Standard error holds exactly one line, which starts with the file name, and the
  // exit status is 255.
  for (const std::string name : {"missing/out.bin", "dir.bin"}) {
    const ToolResult lost = dump(name);
    EXPECT_NE(lost.out.find("100%open file of " + name +
                            " failed\n"
                            "write to file length not match!!\n"
                            "current required cmd(39) GET DATA FLASH Failed!\n"),
              std::string::npos)
        << lost.out;
    EXPECT_EQ(lost.out.find("completed"), std::string::npos) << lost.out;
    EXPECT_EQ(lost.err.rfind(name + ": ", 0), 0u) << lost.err;
    EXPECT_EQ(count(lost.err, "\n"), 1u) << lost.err;
    EXPECT_EQ(lost.exit_code, 255);
  }
}

}  // namespace
}  // namespace kvx

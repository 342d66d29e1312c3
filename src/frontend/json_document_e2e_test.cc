// The built kvx_cli's --json document shows no password or key of its command line: each such
// word is hidden in argv and in the command words alike, the other words kept as they were.

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using testing::run_tool;
using testing::TempDir;
using testing::tool_path;
using testing::ToolResult;

const std::string kHidden = "********";

std::vector<std::string> strings(const cJSON* array) {
  std::vector<std::string> out;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, array) {
    out.emplace_back(cJSON_IsString(item) ? item->valuestring : "(not a string)");
  }
  return out;
}

struct Case {
  std::vector<std::string> args;
  std::string input;               // standard input
  std::vector<std::string> argv;   // after the program name
  std::vector<std::string> words;  // the command words
  int exit_code;
};

TEST(JsonDocument, NoPasswordOrKeyOfTheCommandLine) {
  const std::string& H = kHidden;
  const Case cases[] = {
      {{"--json", "login", "kv0", "583104"},
       "",
       {"--json", "login", "kv0", H},
       {"login", "kv0", H},
       0},
      // "-" is no password: it says the password came from standard input.
      {{"--json", "login", "kv0", "-"},
       "583104\n",
       {"--json", "login", "kv0", "-"},
       {"login", "kv0", "-"},
       0},
      {{"--json", "-b", "0", "change", "pwd", "kv0", "123456", "verbose"},
       "",
       {"--json", "-b", "0", "change", "pwd", "kv0", H, "verbose"},
       {"change", "pwd", "kv0", H},
       0},
      {{"--json", "change", "user", "kv0", "kv1"},
       "",
       {"--json", "change", "user", "kv0", "kv1"},
       {"change", "user", "kv0", "kv1"},
       0},
      // A key on the command line is refused, and hidden all the same.
      {{"--json", "session", "check", "kv0", "secret-key"},
       "",
       {"--json", "session", "check", "kv0", H},
       {"session", "check", "kv0", H},
       1},
      {{"--json", "session", "check", "-a", "sha256", "kv0", "-", "k1", "k2"},
       "",
       {"--json", "session", "check", "-a", "sha256", "kv0", "-", H, H},
       {"session", "check", "-a", "sha256", "kv0", "-", H, H},
       1},
      // Malformed lines: the words still reach the document, hidden where the command would begin.
      {{"--json", "--board", "x", "login", "kv0", "583104"},
       "",
       {"--json", "--board", "x", "login", "kv0", H},
       {},
       1},
      {{"--json", "--json", "login", "kv0", "583104"},
       "",
       {"--json", "--json", "login", "kv0", H},
       {},
       1},
      {{"--json", "login", "kv0", "583104", "-b", "1"},
       "",
       {"--json", "login", "kv0", H, "-b", "1"},
       {"login", "kv0", H, "-b", "1"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TempDir dir;
    const ToolResult r = run_tool(tool_path("kvx_cli"), c.args,
                                  {{"KVX_PORT", "sim:" + dir.file("b") + ",fast"}}, "", c.input);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
    const std::unique_ptr<cJSON, decltype(&cJSON_Delete)> document(cJSON_Parse(r.out.c_str()),
                                                                   &cJSON_Delete);
    ASSERT_NE(document, nullptr) << r.out;
    std::vector<std::string> argv =
        strings(cJSON_GetObjectItem(cJSON_GetObjectItem(document.get(), "kvx_cli"), "argv"));
    ASSERT_FALSE(argv.empty());
    argv.erase(argv.begin());
    EXPECT_EQ(argv, c.argv);
    EXPECT_EQ(strings(cJSON_GetObjectItem(cJSON_GetObjectItem(document.get(), "command"), "words")),
              c.words);
  }
}

}  // namespace
}  // namespace kvx

/*
 * Checks share/kvx/kvx.schema.json from the source tree against the C++ definitions it must match.
 * kinds_of gathers kKind from every alternative of the ResultRecord variant type. The first test
 * compares that set both with the result_ definitions and with the references in the result oneOf.
 * The second test ties the schema's command index bounds to kCommandCount.
 */
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <variant>

#include "protocol/command_table.h"
#include "protocol/report.h"

namespace kvx {
namespace {

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

Json load_schema() {
  // The path is built from the KVX_SOURCE_DIR macro. A missing or unparsable file gives a null
  // Json, which each test asserts against before going further.
  std::ifstream in(std::string(KVX_SOURCE_DIR) + "/share/kvx/kvx.schema.json");
  std::stringstream text;
  text << in.rdbuf();
  return Json(cJSON_Parse(text.str().c_str()), cJSON_Delete);
}

// The pointer is used only to deduce the variant's alternatives and is never dereferenced. Each
// alternative must have a static kKind.
template <typename... R>
std::set<std::string> kinds_of(const std::variant<R...>*) {
  return {R::kKind...};
}

// Passing nullptr through lets the tests chain at() calls: the first missing key makes the whole
// chain nullptr instead of crashing.
const cJSON* at(const cJSON* object, const char* name) {
  return object != nullptr ? cJSON_GetObjectItemCaseSensitive(object, name) : nullptr;
}

constexpr std::string_view kResultPrefix = "result_";

// The schema defines each record kind once and nothing else as a result: a kind without its
// definition fails, and so does a definition or a result alternative no kind uses.
TEST(JsonSchema, OneResultDefinitionPerRecordKind) {
  const Json schema = load_schema();
  ASSERT_NE(schema, nullptr);
  const cJSON* defs = at(schema.get(), "$defs");
  ASSERT_NE(defs, nullptr);
  const std::set<std::string> kinds = kinds_of(static_cast<const ResultRecord*>(nullptr));

  std::set<std::string> defined;
  for (const cJSON* def = defs->child; def != nullptr; def = def->next) {
    const std::string name = def->string;
    // rfind at position 0 only tests for the prefix, so definitions that are not results are
    // skipped.
    if (name.rfind(kResultPrefix, 0) != 0) continue;
    const std::string kind = name.substr(kResultPrefix.size());
    SCOPED_TRACE(name);
    const cJSON* constant = at(at(at(def, "properties"), "kind"), "const");
    ASSERT_TRUE(cJSON_IsString(constant));
    // The name after the prefix and the definition's kind constant must agree, so result_X has to
    // hold the const "X".
    EXPECT_EQ(constant->valuestring, kind);
    defined.insert(kind);
  }
  EXPECT_EQ(defined, kinds);

  std::set<std::string> alternatives;
  const cJSON* one_of = at(at(defs, "result"), "oneOf");
  ASSERT_TRUE(cJSON_IsArray(one_of));
  const std::string ref_prefix = "#/$defs/" + std::string(kResultPrefix);
  const cJSON* alternative = nullptr;
  cJSON_ArrayForEach(alternative, one_of) {
    const cJSON* ref = at(alternative, "$ref");
    if (ref == nullptr) continue;  // null: no record
    ASSERT_TRUE(cJSON_IsString(ref));
    const std::string target = ref->valuestring;
    ASSERT_EQ(target.rfind(ref_prefix, 0), 0u) << target;
    // insert reports false for a kind it already holds, so a kind referenced twice in oneOf fails
    // here.
    EXPECT_TRUE(alternatives.insert(target.substr(ref_prefix.size())).second) << target;
  }
  EXPECT_EQ(alternatives, kinds);
}

// The command index a document may carry is bounded by the command table.
TEST(JsonSchema, CommandIndexBoundIsTheTables) {
  const Json schema = load_schema();
  ASSERT_NE(schema, nullptr);
  const cJSON* one_of =
      at(at(at(at(at(schema.get(), "$defs"), "command"), "properties"), "index"), "oneOf");
  ASSERT_TRUE(cJSON_IsArray(one_of));
  int bounds = 0;
  const cJSON* alternative = nullptr;
  cJSON_ArrayForEach(alternative, one_of) {
    const cJSON* maximum = at(alternative, "maximum");
    if (maximum == nullptr) continue;
    ++bounds;
    // Indices run from 0, so the highest allowed index is one less than the table's count.
    EXPECT_EQ(maximum->valuedouble, kCommandCount - 1);
    const cJSON* minimum = at(alternative, "minimum");
    ASSERT_NE(minimum, nullptr);
    EXPECT_EQ(minimum->valuedouble, 0);
  }
  // Exactly one alternative may carry the bounds. Alternatives without a maximum are skipped
  // above.
  EXPECT_EQ(bounds, 1);
}

}  // namespace
}  // namespace kvx

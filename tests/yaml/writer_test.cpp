/*
 * Checks the exact text YamlScalar gives for a scalar, from one table of inputs. A text stays
 * plain where a reader would get the same text back, and otherwise comes out in double quotes with
 * escapes. The role passed along can change the answer: an empty text is quoted as a key but left
 * bare as a value, while a lone dash is the other way round.
 */
#include "util/yaml/writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(YamlScalar, QuotesOnlyWhatWouldNotReadBack) {
    using util::yaml::ScalarRole;
    struct Case {
        const char* Name;
        std::string Text;
        ScalarRole Role;
        std::string Want;
    };
    // Words that read as null are quoted, but 12 and true stay plain. A colon or hash matters by
    // its neighbours: "a:b" is plain, "a: b" is not. Inside quotes a backslash is doubled and a
    // line break becomes \n.
    const Case cases[] = {
        {"plain name", "idx_user", ScalarRole::Key, "idx_user"},
        {"column list", "user_id,created_at", ScalarRole::Value, "user_id,created_at"},
        {"chinese", "订单", ScalarRole::Key, "订单"},
        {"number stays text", "12", ScalarRole::Key, "12"},
        {"bool word stays", "true", ScalarRole::Value, "true"},
        {"leading dash", "-x", ScalarRole::Key, "-x"},
        {"inner colon", "a:b", ScalarRole::Key, "a:b"},
        {"inner hash", "a#b", ScalarRole::Value, "a#b"},
        {"null word", "null", ScalarRole::Key, "\"null\""},
        {"tilde", "~", ScalarRole::Value, "\"~\""},
        {"NULL", "NULL", ScalarRole::Key, "\"NULL\""},
        {"colon blank", "a: b", ScalarRole::Key, "\"a: b\""},
        {"blank hash", "a #b", ScalarRole::Value, "\"a #b\""},
        {"leading blank", " a", ScalarRole::Key, "\" a\""},
        {"trailing blank", "a ", ScalarRole::Value, "\"a \""},
        {"indicator", "&a", ScalarRole::Key, "\"&a\""},
        {"flow start", "[a]", ScalarRole::Value, "\"[a]\""},
        {"quote start", "'a'", ScalarRole::Key, "\"'a'\""},
        {"double quote start", "\"a", ScalarRole::Key, "\"\\\"a\""},
        {"lone dash", "-", ScalarRole::Value, "\"-\""},
        {"value ends with colon", "a:", ScalarRole::Value, "\"a:\""},
        {"empty key", "", ScalarRole::Key, "\"\""},
        {"empty value", "", ScalarRole::Value, ""},
        {"line break", "a\nb", ScalarRole::Key, "\"a\\nb\""},
        {"inner tab", "a\tb", ScalarRole::Value, "a\tb"},
        {"lone dash key", "-", ScalarRole::Key, "-"},
        {"backslash in quoted", "\\ x ", ScalarRole::Key, "\"\\\\ x \""},
        {"merge key is an ordinary key", "<<", ScalarRole::Key, "<<"},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, as the texts alone can be hard to tell apart.
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(util::yaml::YamlScalar(c.Text, c.Role), c.Want);
    }
}

}  // namespace

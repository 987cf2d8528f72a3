// GitHub Actions annotations: the escapes of workflow commands and the line
// of a name in index.yml.
#include <gtest/gtest.h>

#include <string>

#include "gate/annotations.h"

namespace {

TEST(Annotations, EscapesDataAndProperties) {
    struct Case {
        std::string Text;
        std::string Data;
        std::string Property;
    };
    const Case cases[] = {
        {"[ t_order ] 索引不存在： idx_status", "[ t_order ] 索引不存在： idx_status",
         "[ t_order ] 索引不存在： idx_status"},
        {"100%", "100%25", "100%25"},
        {"%0A", "%250A", "%250A"},
        {"a\r\nb", "a%0D%0Ab", "a%0D%0Ab"},
        {"a: b, c", "a: b, c", "a%3A b%2C c"},
        {"::error::", "::error::", "%3A%3Aerror%3A%3A"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gate::EscapeData(c.Text), c.Data) << c.Text;
        EXPECT_EQ(gate::EscapeProperty(c.Text), c.Property) << c.Text;
    }
}

TEST(Annotations, ErrorCommand) {
    EXPECT_EQ(gate::ErrorAnnotation("db/index.yml", 12, "[ t ] 索引不相同:  a => b"),
              "::error file=db/index.yml,line=12::[ t ] 索引不相同:  a => b");
    EXPECT_EQ(gate::ErrorAnnotation("a,b:c.yml", 0, "x\ny"), "::error file=a%2Cb%3Ac.yml::x%0Ay");
}

TEST(Annotations, LineOfAViewIntoTheText) {
    const std::string text = "TABLE_INDEX:\n  t_log:\n    idx_created: created_at\n  last";
    const std::string_view view = text;
    const gate::LineIndex lines(view);
    struct Case {
        std::string_view Name;
        std::size_t Line;
    };
    const Case cases[] = {
        {view.substr(0, 11), 1},
        {view.substr(12, 1), 1},  // the line feed belongs to its line
        {view.substr(15, 5), 2},
        {view.substr(view.find("idx_created"), 11), 3},
        {view.substr(view.find("last"), 4), 4},  // the last line, without a line feed
    };
    for (const Case& c : cases) EXPECT_EQ(lines.LineOf(c.Name), c.Line) << c.Name;

    // A copy of a name is not in the text; nor is a view just past its end.
    const std::string copy = "t_log";
    EXPECT_EQ(lines.LineOf(copy), 0u);
    EXPECT_EQ(lines.LineOf(view.substr(view.size())), 0u);
    EXPECT_EQ(lines.LineOf({}), 0u);
    EXPECT_EQ(gate::LineIndex("").LineOf(view), 0u);
}

}  // namespace

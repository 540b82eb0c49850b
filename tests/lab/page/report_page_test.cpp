// The report's page as markup: what a picture's name may hold stays text.
#include "lab/page/html.hpp"

#include <gtest/gtest.h>

#include <string>

namespace page = tarvelon::lab::page;

namespace {

std::size_t count(const std::string& s, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

// The rows travel as data inside a script element: a name that would end it
// (or open markup) must arrive as the same text, not as markup.
TEST(ReportPage, NamesThatLookLikeMarkupStayText)
{
    const std::string name = "a</script><img src=x onerror=alert(1)>\"b\\.bmp";
    page::Page p;
    p.csv = "picture,codec,error\n\"" + [&] {
        std::string q;
        for (const char c : name)
            q += c == '"' ? std::string("\"\"") : std::string(1, c);
        return q;
    }() + "\",jpeg,\n";
    p.shown = {{name, "jpeg", ""}};
    p.pictures = {name};
    p.viewers = {{name, 4, 4, "", {{0, 0, "jpeg q50", "", 3}}}};
    const std::string html = page::render(p);
    // The page's own script, the rows' and the charts' data and the viewers'
    // markup: no more ends of a script.
    EXPECT_EQ(count(html, "</script"), 4u);
    EXPECT_EQ(count(html, "<img src=x"), 0u);
    EXPECT_NE(html.find(R"(a\u003c/script>\u003cimg src=x onerror=alert(1)>\"b\\.bmp)"), std::string::npos);
    EXPECT_NE(html.find("a&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;"), std::string::npos); // the viewer's caption
}

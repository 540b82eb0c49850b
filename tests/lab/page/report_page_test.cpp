// The report's page as markup: what a picture's name may hold stays text.
#include "lab/page/html/html.hpp"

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

// The rows travel as a plain table inside a noscript element (text to a
// browser that runs scripts), the charts' data inside script elements: a
// name that would end either (or open markup) must arrive as the same text,
// not as markup.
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
    // The page's own script, the charts' data and the viewers' markup: no
    // more ends of a script; the note and the rows: no more ends of a
    // noscript.
    EXPECT_EQ(count(html, "</script"), 3u);
    EXPECT_EQ(count(html, "</noscript"), 3u); // the style without scripts too
    EXPECT_EQ(count(html, "<img src=x"), 0u);
    // The header's list, the picture choice, the viewer's caption and the row's cell.
    EXPECT_EQ(count(html, "a&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;"), 4u);
}

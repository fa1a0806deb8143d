#pragma once
// Public header of the graph library.
// A list of texts written for a human reader, one line of its own: brackets around
// the items, each item in double quotes, items joined by ", ". Inside an item,
// backslash, double quote, tab, carriage return, line feed and NUL are written as
// \\ \" \t \r \n \0; every other control character (U+0000-U+001F, U+007F and the
// C1 controls U+0080-U+009F) and every combining mark (general category M) as
// \u{<lowercase hex>}. All other characters stay as they are. Bytes that are not
// UTF-8 are written as U+FFFD. Pure; any thread.
//
// ["http://a:1/", "http://b:2/"] is written as ["http://a:1/", "http://b:2/"].

#include <string>
#include <vector>

namespace graph::node {

std::string render_text_list(const std::vector<std::string>& items);

}  // namespace graph::node

/*
 * Builds a complete XHTML message page as one string by appending fixed markup pieces in order,
 * with the favicon and icon URLs both prefixed by publicWebServer. The title and extra go in as
 * given and the message HTML-escaped, except that a message equal to LoginRejectedText, ignoring
 * ASCII letter case, is replaced by LoginRejectedDisplay. kind picks the icon.
 */
#include "admin/MessagePage.h"

#include "base/HTMLEscape.h"

namespace nemvo {

namespace {

// Indexed by the kind argument: 0 warning, 1 info, 2 stop, 3 question.
constexpr std::string_view IconPaths[] = {
    "/nemvoweb_images/warning.png",
    "/nemvoweb_images/info.png",
    "/nemvoweb_images/stop.png",
    "/nemvoweb_images/question.png",
};
constexpr std::string_view FaviconPath = "/nemvoweb_images/favicon.ico";

// The fixed pieces of the page, byte for byte.
constexpr std::string_view HeadStart =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\"> "
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"> "
    "<head> "
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\" /> "
    "<link rel=\"shortcut icon\" href=\"";
constexpr std::string_view HeadEnd = "\" type=\"image/x-icon\" /> <title>";
constexpr std::string_view AfterTitle[] = {"</title> ", "</head> ", "<body> "};
constexpr std::string_view IconBoxStart[] = {
    "    <div id=\"warning-box\" class=\"style1\" ",
    "        style=\"position: absolute; width: 128px; height: 128px; left: 50%; top: 40%; margin-top: -128px; "
    "margin-left: -64px;\"> ",
    "         <img alt=\"\" src=\"",
};
constexpr std::string_view IconBoxEnd[] = {
    "\" style=\"width: 128px; height: 128px; position: absolute\" /> ",
    "    </div> ",
};
constexpr std::string_view MessageBoxStart[] = {
    "    <div id=\"msg-box\" class=\"style2\" ",
    "    style=\"position: absolute; width: 90%; top: 50%; left: 50px; ",
    "    font-family: Arial, Helvetica, sans-serif; font-size: large; ",
    "    font-weight: normal; font-style: normal; color: #0066CC; text-align: center;\"> ",
};
constexpr std::string_view AfterMessage = "<br></br> ";
constexpr std::string_view PageEnd = "</div> </body> </html> ";

// These sizes pin the pieces' byte lengths, so an edit that changes any piece's length fails to
// compile.
static_assert(IconBoxStart[0].size() == 41 && IconBoxStart[1].size() == 127 && IconBoxStart[2].size() == 26);
static_assert(IconBoxEnd[0].size() == 61 && IconBoxEnd[1].size() == 11);
static_assert(MessageBoxStart[0].size() == 37 && MessageBoxStart[1].size() == 65 &&
              MessageBoxStart[2].size() == 65 && MessageBoxStart[3].size() == 83);
static_assert(LoginRejectedText.size() == 103 && LoginRejectedDisplay.size() == 23);

// Folds only A-Z; bytes outside it, such as ISO-8859-1 letters above 0x7F, must match exactly.
char FoldAZ(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

bool SameTextAZ(std::string_view a, std::string_view b) {
  // Strings of different lengths never match, so no folding is tried.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAZ(a[i]) != FoldAZ(b[i])) return false;
  return true;
}


}  // namespace

std::string BuildMessagePage(std::string_view title, std::string_view message, std::string_view extra, int32_t kind,
                             std::string_view publicWebServer) {
  std::string page;
  // Only a capacity estimate; the string still grows if escaping expands the message further.
  page.reserve(1024 + title.size() + message.size() * 6 + extra.size());
  page += HeadStart;
  page += publicWebServer;
  page += FaviconPath;
  page += HeadEnd;
  page += title;
  for (auto piece : AfterTitle) page += piece;
  for (auto piece : IconBoxStart) page += piece;
  // A kind outside 0-3, such as -1 or 4, leaves the img src empty instead of indexing past the
  // table.
  if (kind >= 0 && kind < int32_t(std::size(IconPaths))) {
    page += publicWebServer;
    page += IconPaths[kind];
  }
  for (auto piece : IconBoxEnd) page += piece;
  for (auto piece : MessageBoxStart) page += piece;
  // The rejected text in any mix of letter case shows the same fixed display string, which is not
  // escaped.
  if (SameTextAZ(message, LoginRejectedText)) {
    page += LoginRejectedDisplay;
  } else {
    AppendHTMLEscaped(page, message);
  }
  page += AfterMessage;
  page += extra;
  page += PageEnd;
  return page;
}

}  // namespace nemvo

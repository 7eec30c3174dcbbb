#pragma once
// The help book's topics and the commands the window sends its help window, with the
// numbers the window has always used: a help context is a topic number; the window asks
// for a topic (HELP_CONTEXT), for the contents (HELP_FINDER), or for the help window to
// close (HELP_QUIT).
#include <span>

namespace ondivar {

inline constexpr unsigned HELP_CONTEXT = 0x0001;
inline constexpr unsigned HELP_QUIT = 0x0002;
inline constexpr unsigned HELP_FINDER = 0x000b;

// The contents page of the help book.
inline constexpr const char* kHelpContentsPage = "index.html";

struct HelpTopic {
    int context;
    const char* page;   // file name in the help book
    const char* title;  // the page's title
};

// Every topic of the book, by context number (1, 3 to 9, 12 to 15).
std::span<const HelpTopic> HelpTopics();

// The topic of a context number, or null when the book has none (2, 10, 11, 0, ...).
const HelpTopic* FindHelpTopic(int context);

}  // namespace ondivar

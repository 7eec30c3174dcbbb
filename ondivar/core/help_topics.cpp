/*
 * Holds the help book's topics in one constant table, handed out whole as a span or searched by
 * context number. Both give access to the table itself, which lasts as long as the program, so
 * callers free nothing.
 */
#include "ondivar/core/help_topics.h"

namespace ondivar {

namespace {

constexpr HelpTopic kTopics[] = {
    {1, "main-window.html", "The Ondivar window"},
    {3, "led-meter.html", "Choosing the LED meter"},
    {4, "record-device.html", "Choosing the recording device"},
    {5, "level-control.html", "Choosing the level control input"},
    {6, "monitor.html", "Monitoring the input"},
    {7, "trigger.html", "Trigger level"},
    {8, "record-settings.html", "Record settings"},
    {9, "save-settings.html", "Saving the settings"},
    {12, "alc-mode.html", "ALC mode"},
    {13, "control-mode.html", "Control mode"},
    {14, "uninstall.html", "Uninstall"},
    {15, "length-and-start.html", "Recording length and start time"},
};

}  // namespace

std::span<const HelpTopic> HelpTopics() { return kTopics; }

// Searches from the front, so context numbers must be unique: a repeated one would never be
// reached.
const HelpTopic* FindHelpTopic(int context) {
    for (const auto& topic : kTopics)
        if (topic.context == context) return &topic;
    return nullptr;
}

}  // namespace ondivar

#pragma once

#include <cstddef>
#include <cstdint>

// What the hub and its module in the web engine's page process say to each other; both sides
// take the names and the packet layout from here.
namespace brenvik_hub::linux_shell::page_protocol {

// Engine messages (WebKitUserMessage), each holding one text or nothing, but for the outline's.
inline constexpr const char* call_message = "call";       // page → hub: a request; replied to with:
inline constexpr const char* answer_message = "answer";   //   the answer text
inline constexpr const char* failure_message = "failure"; //   the message the call is rejected with
inline constexpr const char* event_message = "event";     // hub → page: an event text
inline constexpr const char* drag_message = "drag";       // page → hub: follow the pointer
inline constexpr const char* channel_message = "channel"; // module → hub: the direct channel, please
// hub → module: the outline of the page's panel once its viewport is "(dd)" (width, height) large,
// please; replied to with the same name holding "(ddddd)" (x, y, width, height, corner radius) or
// nothing when the page has no panel.
inline constexpr const char* outline_message = "outline";

// Packets of the direct channel (a sequenced-packet socket; one packet is one message):
//   call:   call number (host order), then the request text;
//   answer: call number, then answer_kind and the answer text, or failure_kind and a message.
inline constexpr std::size_t number_size = sizeof(std::uint64_t);
inline constexpr char answer_kind = 'a';
inline constexpr char failure_kind = 'f';

} // namespace brenvik_hub::linux_shell::page_protocol

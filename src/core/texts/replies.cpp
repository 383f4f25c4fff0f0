/*
 * Translates the error texts of a reply on its way out, either the failure itself or the "error"
 * strings inside a successful record, and leaves the other members as they are.
 */
#include "core/texts/replies.hpp"

#include "core/texts/texts.hpp"

namespace brenvik_hub::texts {

namespace {

void localize_error_member(Json& record)
{
    // Lets callers pass a member of whatever kind, such as a null companion.
    if (!record.is_object()) {
        return;
    }
    if (const auto error = record.find("error"); error != record.end() && error->is_string()) {
        *error = localize(error->get<std::string>());
    }
}

} // namespace

Reply localized(Reply reply)
{
    if (current().is_english()) {
        return reply;
    }
    if (!reply) {
        return std::unexpected(localize(reply.error()));
    }
    localize_error_member(*reply);
    if (reply->is_object()) {
        if (const auto companion = reply->find("companion"); companion != reply->end()) {
            localize_error_member(*companion);
        }
    }
    return reply;
}

} // namespace brenvik_hub::texts

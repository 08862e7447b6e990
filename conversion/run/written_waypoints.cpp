/*
 * Turns a record's raw text fields into NUL-terminated views laid end to end in one buffer of the
 * caller's, which must outlive them.
 */
#include "run/written_waypoints.h"

#include "text/field_text.h"

namespace trallix {

std::string_view DecodeRecordText(std::string_view field, bool utf8, char* out)
{
    char* const end = (utf8 ? Utf8FieldCharacters : PlainField)(field, out);
    *end = '\0';
    return {out, static_cast<std::size_t>(end - out)};
}

void DecodeRecordTexts(const TWaypointRecord& record, bool utf8, RecordTextRoom& room,
                       WrittenWaypoint& out)
{
    char* at = room.data();
    const auto put = [&at, utf8](std::string_view field) {
        const std::string_view text = DecodeRecordText(field, utf8, at);
        // Steps over the NUL too: a label of 5 bytes puts the description at offset 6.
        at += text.size() + 1;
        return text;
    };
    out.Label = put(record.Label);
    out.Description = put(record.Description);
    out.Category = put(record.Category);
}

}  // namespace trallix

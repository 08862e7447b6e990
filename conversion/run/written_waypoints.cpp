#include "run/written_waypoints.h"

#include "text/field_text.h"

namespace trallix {

void DecodeRecordTexts(const TWaypointRecord& record, bool utf8, RecordTextRoom& room,
                       WrittenWaypoint& out)
{
    const FieldWriter write = utf8 ? Utf8FieldCharacters : PlainField;
    char* at = room.data();
    const auto put = [&at, write](std::string_view field) {
        char* const start = at;
        at = write(field, at);
        const std::string_view text(start, static_cast<std::size_t>(at - start));
        *at++ = '\0';
        return text;
    };
    out.Label = put(record.Label);
    out.Description = put(record.Description);
    out.Category = put(record.Category);
}

}  // namespace trallix

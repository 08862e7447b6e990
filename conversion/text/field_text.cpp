/*
 * Trims blanks off a field, then leaves the writing to the text routine of the wanted form.
 */
#include "text/field_text.h"

#include "text/waypoint_text.h"

namespace trallix {

char* PlainField(std::string_view field, char* out)
{
    return PlainText(TrimBlanks(field), out);
}

char* Utf8Field(std::string_view field, char* out)
{
    return AppendUtf8Text(TrimBlanks(field), out);
}

char* Utf8FieldCharacters(std::string_view field, char* out)
{
    return AppendUtf8Characters(TrimBlanks(field), out);
}

FieldWriter FastestPlainField()
{
    // Initialised on the first call only, so the list of forms is built once.
    static const FieldWriter fastest = PlainFieldForms().front().second;
    return fastest;
}

}  // namespace trallix

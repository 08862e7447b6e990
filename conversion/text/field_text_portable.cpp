// Where the build does not choose instructions for the processor at run time.
#include "text/field_text.h"

namespace trallix {

std::vector<std::pair<std::string_view, FieldWriter>> PlainFieldForms()
{
    return {{"portable", PlainField}};
}

}  // namespace trallix

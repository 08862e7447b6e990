#pragma once

namespace trallix {

// Expat's words for one of its error codes as a text of our catalogue, so
// that Describe can give it in the language of the messages; a code that
// no document causes (a misuse of the parser) keeps expat's own text.
const char* XmlErrorText(int expatError);

}  // namespace trallix

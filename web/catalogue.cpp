// gettext's lookups for the page's module, in place of the C library's,
// whose catalogue lookup faults on a mapped catalogue under emscripten 3.1.6.
// The catalogue of the LC_MESSAGES locale ("pl_PL.UTF-8", then "pl_PL",
// then "pl") is read whole once; the languages the project has (Polish) use
// their own plural rule, any other English's.
#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

namespace {

// One domain's texts for one locale. Lookup returns pointers into `texts`, so they last only until
// the catalogue is replaced or erased.
struct Catalogue {
    std::string locale;  // the LC_MESSAGES name it was read for
    bool polish = false;
    std::unordered_map<std::string, std::string> texts;  // msgid (with context) -> msgstr(s)
};

std::map<std::string, std::string> bindings;  // domain -> folder
std::map<std::string, Catalogue> catalogues;  // domain -> catalogue

// A file that cannot be opened gives an empty string, which Load takes as a sign to try the next
// name.
std::string ReadFile(const std::string& path)
{
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return bytes;
    }
    char buffer[65536];
    for (ssize_t got = 0; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

// Past the end it gives 0, so the bytes of a file not found fail Load's check of the first word.
std::uint32_t Word(const std::string& bytes, std::size_t at)
{
    if (at + 4 > bytes.size()) {
        return 0;
    }
    std::uint32_t word = 0;
    // Copied, as the offset need not be aligned for a 32-bit read.
    std::memcpy(&word, bytes.data() + at, 4);  // little-endian, as msgfmt writes here
    return word;
}

// Fills `catalogue` for the locale already set in it. Where no usable file is found, `texts` stays
// empty and Lookup answers with the caller's own texts.
void Load(Catalogue& catalogue, const std::string& folder, const std::string& domain)
{
    std::string name = catalogue.locale;
    // "pl_PL.UTF-8" becomes "pl_PL", the first folder tried, then "pl"; "C.UTF-8" becomes "C", for
    // which no file is sought.
    name = name.substr(0, name.find_first_of(".@"));
    std::string bytes;
    while (!name.empty() && name != "C" && name != "POSIX") {
        bytes = ReadFile(folder + "/" + name + "/LC_MESSAGES/" + domain + ".mo");
        if (!bytes.empty()) {
            break;
        }
        const std::size_t underscore = name.find('_');
        name = underscore == std::string::npos ? std::string() : name.substr(0, underscore);
    }
    if (Word(bytes, 0) != 0x950412deU) {
        return;
    }
    catalogue.polish = name == "pl" || name.starts_with("pl_");
    const std::uint32_t count = Word(bytes, 8);
    const std::uint32_t originals = Word(bytes, 12);
    const std::uint32_t translations = Word(bytes, 16);
    // Each table has 8 bytes an entry, the length and then the offset of a string; entry i of one
    // table belongs to entry i of the other.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t keyLength = Word(bytes, originals + 8 * std::size_t{i});
        const std::uint32_t keyAt = Word(bytes, originals + 8 * std::size_t{i} + 4);
        const std::uint32_t valueLength = Word(bytes, translations + 8 * std::size_t{i});
        const std::uint32_t valueAt = Word(bytes, translations + 8 * std::size_t{i} + 4);
        if (std::size_t{keyAt} + keyLength > bytes.size() ||
            std::size_t{valueAt} + valueLength > bytes.size()) {
            // The entries read before this one stay in use.
            return;
        }
        std::string key = bytes.substr(keyAt, keyLength);
        key = key.substr(0, key.find('\0'));  // a plural's key is its singular
        // The value is kept whole, with the zero bytes between its plural forms, which Lookup
        // counts.
        catalogue.texts[key] = bytes.substr(valueAt, valueLength);
    }
}

// The index of the form for `n`, counted from 0 in the order of the msgstrs.
std::size_t PluralForm(bool polish, unsigned long n)
{
    if (!polish) {
        return n == 1 ? 0 : 1;
    }
    if (n == 1) {
        return 0;
    }
    // 2, 24 and 102 take form 1; 0, 5, 12 and 21 take form 2. The test on n % 100 keeps 12 to 14
    // out of form 1.
    return n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 10 || n % 100 >= 20) ? 1 : 2;
}

// The common path of all the gettext functions below. Whatever is missing, be it the binding, the
// catalogue, the text or its form, the caller gets `one` or `many` back, never null unless it
// passed null.
const char* Lookup(const char* domain, const char* one, const char* many, unsigned long n,
                   bool plural)
{
    const char* fallback = !plural || n == 1 ? one : many;
    const auto bound = bindings.find(domain != nullptr ? domain : "messages");
    if (bound == bindings.end()) {
        return fallback;
    }
    const char* current = std::setlocale(LC_MESSAGES, nullptr);
    Catalogue& catalogue = catalogues[bound->first];
    const std::string locale = current != nullptr ? current : "C";
    // The locale is compared at each lookup, so a setlocale in between takes effect at the next
    // one. A catalogue without texts is sought again each time.
    if (catalogue.locale != locale || catalogue.texts.empty()) {
        catalogue = Catalogue();
        catalogue.locale = locale;
        Load(catalogue, bound->second, bound->first);
    }
    const auto found = catalogue.texts.find(one);
    if (found == catalogue.texts.end()) {
        return fallback;
    }
    const std::string& forms = found->second;
    std::size_t at = 0;
    // Skips one zero byte for each form: in "plik\0pliki\0plików", 5 needs form 2, so `at` goes
    // from 0 to 5 to 11.
    for (std::size_t form = plural ? PluralForm(catalogue.polish, n) : 0; form > 0; --form) {
        at = forms.find('\0', at);
        if (at == std::string::npos) {
            return fallback;
        }
        ++at;
    }
    const char* text = forms.c_str() + at;
    // An empty msgstr counts as untranslated.
    return *text != '\0' ? text : fallback;
}

}  // namespace

extern "C" {

// A null `folder` only asks for the present binding. The result points into the map's own string,
// which a later binding of the domain changes.
char* bindtextdomain(const char* domain, const char* folder)
{
    if (domain == nullptr) {
        return nullptr;
    }
    std::string& bound = bindings[domain];
    if (folder != nullptr) {
        bound = folder;
        // Without this, lookups in an unchanged locale would go on using the texts of the earlier
        // folder.
        catalogues.erase(domain);
    }
    return bound.data();
}

char* dcngettext(const char* domain, const char* one, const char* many, unsigned long n,
                 int /*category*/)
{
    // The cast only suits gettext's signature: the text belongs to the catalogue or the caller and
    // must not be written to.
    return const_cast<char*>(Lookup(domain, one, many, n, true));
}

char* dcgettext(const char* domain, const char* text, int /*category*/)
{
    // With `plural` false the count is not used, and the first form is taken.
    return const_cast<char*>(Lookup(domain, text, text, 1, false));
}

char* dngettext(const char* domain, const char* one, const char* many, unsigned long n)
{
    return const_cast<char*>(Lookup(domain, one, many, n, true));
}

char* dgettext(const char* domain, const char* text)
{
    return const_cast<char*>(Lookup(domain, text, text, 1, false));
}

char* ngettext(const char* one, const char* many, unsigned long n)
{
    // A null domain stands for "messages", so these last two find texts only once that name is
    // bound.
    return const_cast<char*>(Lookup(nullptr, one, many, n, true));
}

char* gettext(const char* text)
{
    return const_cast<char*>(Lookup(nullptr, text, text, 1, false));
}

}  // extern "C"

// What the user chose on the page (its language, the base map), kept in the
// browser for the next visit; where the browser keeps nothing, the choice
// lasts as long as the page.
const kPrefix = "trallix.";

export function remembered(key, fallback) {
    try {
        return localStorage.getItem(kPrefix + key) ?? fallback;
    } catch {
        return fallback;
    }
}

export function remember(key, value) {
    try {
        localStorage.setItem(kPrefix + key, value);
    } catch {
        // storage turned off: the choice holds for this visit
    }
}

// The page's texts: English in the source, Polish from po/pl.po (converted
// to messages.pl.json when the site is built): in the language the user
// chose on the page, else the browser's.
import { remember, remembered } from "./choices.js";

const browserLanguage = (navigator.languages?.[0] || navigator.language || "en").toLowerCase();
export let polish = false;
let catalogue = {};

// "pl" or "en": the language chosen, remembered for later visits, or the browser's.
export async function loadMessages(chosen = null) {
    const language = chosen || remembered("language", browserLanguage.startsWith("pl") ? "pl" : "en");
    if (chosen) {
        remember("language", chosen);
    }
    catalogue = language === "pl" ? await (await fetch("messages.pl.json")).json() : {};
    polish = language === "pl";
    document.documentElement.lang = polish ? "pl" : "en";
}

export function _(text) {
    const found = catalogue[text];
    return typeof found === "string" && found !== "" ? found : text;
}

// gettext's plural forms: English's two, and Polish's three.
export function ngettext(one, many, n) {
    const found = catalogue[one];
    if (Array.isArray(found)) {
        const form = n === 1 ? 0 : n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 10 || n % 100 >= 20) ? 1 : 2;
        if (found[form]) {
            return found[form];
        }
    }
    return n === 1 ? one : many;
}

// printf's %s, in order, the way the catalogue's texts hold them.
export function format(text, ...values) {
    let i = 0;
    return text.replace(/%(\d+\$)?s/g, (_match, position) =>
        String(values[position ? parseInt(position, 10) - 1 : i++]));
}

export function number(n) {
    return n.toLocaleString(polish ? "pl-PL" : "en-US");
}

// The page: files chosen or dropped go to the worker one at a time; each
// shows its progress, a cancel button, then its download, reasons and
// warnings; the last file's points go on the map and in the table.
import { _, format, loadMessages, ngettext, number, polish } from "./i18n.js";
import { loadOutline, PointMap } from "./map.js";
import { PointTable } from "./points.js";
import { remember, remembered } from "./choices.js";
import { keepOffline } from "./offline.js";
import { holdVisit, outputName as storedName, removeEarlierVisits, removeOutput } from "./storage.js";

// The converters' options the page offers, by the id of each one's box.
const kOptions = ["utf8", "label-names", "routes", "tracks"];
const byId = (id) => document.getElementById(id);

function showTexts() {
    document.title = _("Trallix: UAM and GPX in your browser");
    byId("title").textContent = _("Trallix: UAM and GPX in your browser");
    byId("lead").textContent = _("Converts UAM waypoint files to GPX and GPX files back to UAM, the same as the uam2gpx and gpx2uam programs.");
    byId("private").textContent = _("Your files never leave this computer: the conversion runs in this page.");
    byId("choose-heading").textContent = _("Files");
    byId("files-label").textContent = _("Choose .uam files (to GPX) or .gpx files (to UAM)");
    byId("drop-hint").textContent = _("or drop them here.");
    byId("options-legend").textContent = _("Options");
    byId("utf8-name").textContent = _("Keep Polish letters (UTF-8)");
    byId("utf8-hint").textContent = _("description, type and label in UTF-8, keeping Polish letters (otherwise plain ASCII)");
    byId("label-names-name").textContent = _("Point names from labels");
    byId("label-names-hint").textContent = _("to GPX: each point named by its label, made unique (otherwise names made from the category)");
    byId("routes-name").textContent = _("Include route points");
    byId("routes-hint").textContent = _("to UAM: route points taken as waypoints too");
    byId("tracks-name").textContent = _("Include track points");
    byId("tracks-hint").textContent = _("to UAM: track points taken as waypoints too");
    byId("map-legend").textContent = _("Map");
    byId("tiles-text").textContent = _("Map tiles from OpenStreetMap (off: the page makes no request to any server)");
    byId("languages").setAttribute("aria-label", _("Language"));
    for (const button of byId("languages").querySelectorAll("button")) {
        button.setAttribute("aria-pressed", String((button.dataset.language === "pl") === polish));
    }
    byId("clear").textContent = _("Clear the list and its files");
    byId("files-heading").textContent = _("Conversions");
    byId("map-heading").textContent = _("Points");
    byId("map").setAttribute("aria-label", _("Map of the points"));
    byId("search-label").textContent = _("Search the points");
    byId("th-name").textContent = _("Name");
    byId("th-label").textContent = _("Label");
    byId("th-description").textContent = _("Description");
    byId("th-category").textContent = _("Category");
    byId("th-keep").textContent = _("Kept");
    byId("save-uam").textContent = _("Save the points kept as UAM");
    byId("save-gpx").textContent = _("Save the points kept as GPX");
    byId("notices").textContent = _("Licences of the parts of this page");
    offerAgain();
    map?.credit();
}

// The converters' name rule: the input's ending replaced, or the output's added.
export function outputName(name, toUam) {
    const [from, to] = toUam ? [".gpx", ".uam"] : [".uam", ".gpx"];
    const stem = name.toLowerCase().endsWith(from) ? name.slice(0, name.length - from.length) : name;
    return stem + to;
}

// The names the list offers, each once: a second poland.gpx is "poland (2).gpx".
const offered = new Set();

function uniqueName(name) {
    const dot = name.lastIndexOf(".");
    const [stem, ending] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ""];
    let candidate = name;
    for (let n = 2; offered.has(candidate.toLowerCase()); ++n) {
        candidate = `${stem} (${n})${ending}`;
    }
    offered.add(candidate.toLowerCase());
    return candidate;
}

class Converter {
    constructor() {
        this.queue = [];
        this.current = null;
        this.nextId = 1;
        this.start();
    }
    start() {
        this.language = polish ? "pl" : "en";
        this.worker = new Worker("worker.js");
        this.ready = false;
        this.worker.onmessage = (event) => this.heard(event.data);
        this.worker.postMessage({ type: "start", language: this.language });
    }
    // The core words reasons in the language it started with: a new worker
    // for another, once the file in hand is done.
    restartIfIdle() {
        if (!this.current && this.language !== (polish ? "pl" : "en")) {
            this.worker.terminate();
            this.start();
        }
    }
    clear() {
        for (const item of [...this.queue, ...(this.current ? [this.current] : [])]) {
            this.cancel(item);
        }
    }
    add(file, options) {
        const item = new FileItem(this.nextId++, file, options, this);
        this.queue.push(item);
        this.next();
        return item;
    }
    // A job of the table's (a search, a choice saved) after the files before it.
    request(job) {
        job.id = this.nextId++;
        this.queue.push(job);
        this.next();
    }
    next() {
        if (!this.ready || this.current || this.queue.length === 0) {
            return;
        }
        this.current = this.queue.shift();
        const { id, file, options } = this.current;
        this.current.begin();
        // A name of its own in the origin's private file system, kept while
        // the page offers the download.
        this.current.output = storedName(id);
        const message = this.current.message ? this.current.message() : { type: "convert", id, file, options };
        this.worker.postMessage({ ...message, output: this.current.output });
    }
    cancel(item) {
        if (this.current === item) {
            // The worker is busy in the core until the file ends: it goes,
            // with all it held, and a fresh one takes the next file.
            this.worker.terminate();
            this.current = null;
            removeOutput(item.output);
            // The copy of its input, once the ended worker's hold on it is gone.
            removeOutput(`${item.output}.input`);
            setTimeout(() => removeOutput(`${item.output}.input`), 2000);
            this.start();
        } else {
            this.queue = this.queue.filter((queued) => queued !== item);
        }
        item.cancelled();
    }
    heard(message) {
        if (message.type === "ready") {
            this.ready = true;
            this.next();
        } else if (message.type === "failed") {
            document.body.dataset.coreFailed = message.error;
        } else if (this.current && message.id === this.current.id) {
            if (message.type === "direction") {
                this.current.directed(message.toUam);
            } else if (message.type === "progress") {
                this.current.progress(message.done, message.total);
            } else if (message.type === "part") {
                this.current.parts.push(message.part);
            } else if (message.type === "done") {
                const item = this.current;
                this.current = null;
                item.finished(message.result, message.points);
                this.restartIfIdle();
                this.next();
            }
        }
    }
}

class FileItem {
    constructor(id, file, options, converter) {
        this.id = id;
        this.file = file;
        this.toUam = null;  // known once the worker has seen its first bytes
        this.options = options;
        this.parts = [];
        this.converter = converter;
        this.element = document.createElement("li");
        this.element.className = "item";
        this.element.dataset.id = String(id);
        const heading = document.createElement("p");
        heading.className = "name";
        heading.textContent = file.name;
        this.heading = heading;
        this.status = document.createElement("p");
        this.status.className = "status";
        this.status.textContent = _("Waiting");
        this.bar = document.createElement("progress");
        this.bar.max = 1;
        this.bar.value = 0;
        this.bar.setAttribute("aria-label", format(_("Progress of %s"), file.name));
        this.cancelButton = document.createElement("button");
        this.cancelButton.type = "button";
        this.cancelButton.className = "cancel";
        this.cancelButton.textContent = _("Cancel");
        this.cancelButton.setAttribute("aria-label", format(_("Cancel %s"), file.name));
        this.cancelButton.addEventListener("click", () => {
            converter.cancel(this);
            byId("files").focus();
        });
        this.element.append(heading, this.bar, this.cancelButton, this.status);
        byId("list").append(this.element);
    }
    directed(toUam) {
        this.toUam = toUam;
        this.saveName = uniqueName(outputName(this.file.name, toUam));
        this.heading.textContent = `${this.file.name} → ${this.saveName}`;
    }
    // Its name free again and its file gone: it is off the list.
    forget() {
        offered.delete(this.saveName?.toLowerCase());
        if (this.link) {
            URL.revokeObjectURL(this.link.href);
        }
        removeOutput(this.output);
        this.element.remove();
    }
    begin() {
        this.status.textContent = _("Converting…");
        this.element.dataset.state = "converting";
        // On a small screen the list lies below the options.
        this.element.scrollIntoView({ block: "nearest" });
    }
    progress(done, total) {
        this.bar.value = total > 0 ? done / total : 0;
    }
    cancelled() {
        this.parts = [];
        offered.delete(this.saveName?.toLowerCase());
        this.bar.remove();
        this.cancelButton.remove();
        this.status.textContent = _("Cancelled");
        this.element.dataset.state = "cancelled";
    }
    finished(result, points) {
        this.bar.remove();
        this.cancelButton.remove();
        this.element.dataset.state = result.status;
        this.element.dataset.milliseconds = String(Math.round(result.milliseconds || 0));
        this.element.dataset.heapBytes = String(result.heapBytes || 0);
        if (result.status !== "saved") {
            this.parts = [];
            offered.delete(this.saveName?.toLowerCase());
            removeOutput(this.output);
            const reason = result.reason || "";
            this.status.textContent = result.status === "wrong-format"
                ? `${_("Wrong format of the *.UAM file")}: ${reason}`
                : format(_("Not converted: %s"), reason);
            this.status.classList.add("error");
            return;
        }
        const blob = result.file || new Blob(this.parts, { type: this.toUam ? "application/octet-stream" : "application/gpx+xml" });
        this.parts = [];
        this.element.dataset.bytes = String(blob.size);
        const link = document.createElement("a");
        link.className = "download";
        link.href = URL.createObjectURL(blob);
        link.download = this.saveName;
        this.link = link;
        link.textContent = format(_("Save %s"), link.download);
        this.status.textContent = format(ngettext("%s waypoint", "%s waypoints", result.waypoints), number(result.waypoints));
        this.element.append(link);
        if (result.warnings.length > 0) {
            const list = document.createElement("ul");
            list.className = "warnings";
            for (const warning of result.warnings) {
                const entry = document.createElement("li");
                entry.textContent = warning;
                list.append(entry);
            }
            this.element.append(list);
        }
        showPoints(points, result.waypoints, { file: this.file, toUam: this.toUam, options: this.options,
                                               output: blob, name: link.download }, this.converter);
        this.element.scrollIntoView({ block: "nearest" });
    }
}

// The file last converted, and the options it was converted with: changing
// one offers to convert it again.
let last = null;

function currentOptions() {
    return Object.fromEntries(kOptions.map((option) => [option, byId(option).checked]));
}

function offerAgain() {
    const changed = last && kOptions.some((option) => last.options[option] !== byId(option).checked);
    byId("again").hidden = !changed;
    if (changed) {
        byId("again-button").textContent = format(_("Convert %s again with these options"), last.file.name);
    }
}

let map = null;
let table = null;

function showPoints(points, total, result, converter) {
    byId("view").hidden = false;
    if (!map) {
        map = new PointMap(byId("map"), byId("tiles").checked);
        byId("map").leafletMap = map.map;  // for the page's tests and the console
        table = new PointTable(map, converter, removeOutput);
    }
    map.show(points);
    byId("map-note").textContent = points.length < total
        ? format(_("The first %s of %s points are shown."), number(points.length), number(total))
        : "";
    table.show(points, total, result);
}

async function main() {
    holdVisit();
    keepOffline();
    loadOutline();
    await loadMessages();
    showTexts();
    const converter = new Converter();
    const items = [];
    const take = (files) => {
        for (const file of files) {
            const item = converter.add(file, currentOptions());
            last = item;
            items.push(item);
        }
        byId("clear").hidden = items.length === 0;
        offerAgain();
    };
    byId("files").addEventListener("change", (event) => {
        take(event.target.files);
        event.target.value = "";
    });
    for (const option of kOptions) {
        byId(option).addEventListener("change", offerAgain);
    }
    byId("again-button").addEventListener("click", () => take([last.file]));
    byId("clear").addEventListener("click", () => {
        converter.clear();
        for (const item of items.splice(0)) {
            item.forget();
        }
        last = null;
        byId("clear").hidden = true;
        byId("view").hidden = true;
        offerAgain();
        byId("files").focus();
    });
    // The base map stays off until the user turns it on: its tiles would
    // tell the tile server where the points are.
    const tiles = byId("tiles");
    tiles.checked = remembered("tiles", "off") === "on";
    tiles.addEventListener("change", () => {
        remember("tiles", tiles.checked ? "on" : "off");
        map?.useTiles(tiles.checked);
    });
    for (const button of byId("languages").querySelectorAll("button")) {
        button.addEventListener("click", async () => {
            await loadMessages(button.dataset.language);
            showTexts();
            converter.restartIfIdle();
        });
    }
    const drop = byId("drop");
    drop.addEventListener("dragover", (event) => {
        event.preventDefault();
        drop.classList.add("over");
    });
    drop.addEventListener("dragleave", () => drop.classList.remove("over"));
    drop.addEventListener("drop", (event) => {
        event.preventDefault();
        drop.classList.remove("over");
        take(event.dataTransfer.files);
    });
    await removeEarlierVisits().catch(() => {});
    document.body.dataset.ready = "1";
}

main();

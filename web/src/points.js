// The table of the last result's points: the user searches them, unticks
// the ones not wanted and saves the points kept as UAM or GPX, which the
// core makes from the records kept; a row shows its point on the map.
// The page holds only the first points of a large file, so a search there
// goes to the worker, which reads the whole file again.
import { _, format, ngettext, number } from "./i18n.js";

const kTableRows = 1000;
const kSearchPause = 200;  // ms after the last key before a whole file is searched
const byId = (id) => document.getElementById(id);

const matches = (texts, wanted) => texts.some((text) => text.toLowerCase().includes(wanted));

// The file name of a choice: the result's stem, the count kept and the form.
function choiceName(name, kept, toGpx) {
    const stem = name.replace(/\.(uam|gpx)$/i, "");
    return `${stem}-${kept}.${toGpx ? "gpx" : "uam"}`;
}

export class PointTable {
    // `converter` takes jobs for the worker (request), `forget` removes a
    // file the worker made in the private file system.
    constructor(map, converter, forget) {
        this.map = map;
        this.converter = converter;
        this.forget = forget;
        this.search = byId("search");
        this.body = byId("table").tBodies[0];
        this.generation = 0;
        this.searching = false;
        this.timer = 0;
        this.made = [];
        this.search.addEventListener("input", () => {
            clearTimeout(this.timer);
            this.timer = setTimeout(() => this.fill(), this.wholeInPage() ? 0 : kSearchPause);
        });
        this.body.addEventListener("click", (event) => {
            const row = event.target.closest("tr");
            if (row && event.target.type !== "checkbox") {
                this.open(row);
            }
        });
        this.body.addEventListener("change", (event) => {
            const row = event.target.closest("tr");
            if (event.target.checked) {
                this.unticked.delete(Number(row.dataset.index));
            } else {
                this.unticked.add(Number(row.dataset.index));
            }
            this.showKept();
        });
        this.body.addEventListener("keydown", (event) => this.key(event));
        byId("save-uam").addEventListener("click", () => this.save(false));
        byId("save-gpx").addEventListener("click", () => this.save(true));
    }

    // `points` the first ones of `total`, as the worker keeps them; `result`
    // the conversion's file, direction, options, output and its name.
    show(points, total, result) {
        ++this.generation;
        this.points = points;
        this.total = total;
        this.result = result;
        this.unticked = new Set();
        for (const name of this.made) {
            this.forget(name);
        }
        this.made = [];
        byId("choice-files").replaceChildren();
        byId("choice-status").textContent = "";
        this.showKept();
        this.fill();
    }

    wholeInPage() {
        return this.points.length >= this.total;
    }

    fill() {
        const wanted = this.search.value.trim().toLowerCase();
        if (!wanted) {
            const rows = this.points.slice(0, kTableRows).map((point, index) => [index, ...point]);
            this.list(rows, this.total, false);
        } else if (this.wholeInPage()) {
            const rows = [];
            let count = 0;
            this.points.forEach((point, index) => {
                if (matches(point.slice(2), wanted)) {
                    ++count;
                    if (rows.length < kTableRows) {
                        rows.push([index, ...point]);
                    }
                }
            });
            this.list(rows, count, true);
        } else {
            this.searchWhole(wanted);
        }
    }

    // One search of the whole file at a time; the latest query when it ends.
    searchWhole(wanted) {
        if (this.searching) {
            return;
        }
        this.searching = true;
        const generation = this.generation;
        byId("table-note").textContent = format(_("Searching all %s points…"), number(this.total));
        const { file, toUam, options } = this.result;
        const job = {
            parts: [],
            message: () => ({ type: "search", id: job.id, file, toUam, options, query: wanted, limit: kTableRows }),
            begin: () => {},
            progress: () => {},
            finished: (result) => {
                this.searching = false;
                if (generation !== this.generation) {
                    return;
                }
                if (this.search.value.trim().toLowerCase() !== wanted) {
                    this.fill();
                } else if (result.status === "saved") {
                    this.list(result.matches, result.count, true);
                } else {
                    byId("table-note").textContent = format(_("Not converted: %s"), result.reason || "");
                }
            },
        };
        this.converter.request(job);
    }

    // The rows: [number, latitude, longitude, name, label, description,
    // category] each; `count` of how many they are the first.
    list(rows, count, searched) {
        const made = rows.map(([index, latitude, longitude, ...texts], i) => {
            const row = document.createElement("tr");
            row.dataset.index = String(index);
            row.dataset.latitude = String(latitude);
            row.dataset.longitude = String(longitude);
            // One row of the table, and its box, in the order of tabbing;
            // the arrows move to the others.
            row.tabIndex = i === 0 ? 0 : -1;
            const keep = document.createElement("td");
            keep.className = "keep";
            const box = document.createElement("input");
            box.type = "checkbox";
            box.checked = !this.unticked.has(index);
            box.tabIndex = row.tabIndex;
            box.setAttribute("aria-label", format(_("Keep %s"), texts[0] || texts[1] || number(index + 1)));
            keep.append(box);
            row.append(keep);
            for (const text of texts) {
                const cell = document.createElement("td");
                cell.textContent = text;
                row.append(cell);
            }
            return row;
        });
        this.body.replaceChildren(...made);
        let note = "";
        if (searched && count === 0) {
            note = _("No point matches the search.");
        } else if (searched && count > rows.length) {
            note = format(_("The first %s of %s matching points are listed."), number(rows.length), number(count));
        } else if (!searched && count > rows.length) {
            note = format(_("The first %s of %s points are listed."), number(rows.length), number(count));
        }
        byId("table-note").textContent = note;
    }

    // A row's point in the middle of the map, marked, with its details.
    open(row) {
        this.makeCurrent(row);
        this.body.querySelector("tr.current")?.classList.remove("current");
        row.classList.add("current");
        const texts = [...row.cells].slice(1).map((cell) => cell.textContent);
        this.map.showPoint(Number(row.dataset.latitude), Number(row.dataset.longitude), texts);
    }

    key(event) {
        const row = event.target;
        if (row.tagName !== "TR") {
            return;
        }
        const next = { ArrowDown: row.nextElementSibling, ArrowUp: row.previousElementSibling }[event.key];
        if (event.key === "Enter" || event.key === " ") {
            event.preventDefault();
            this.open(row);
        } else if (event.key === "Escape") {
            this.map.map.closePopup();
        } else if (next) {
            event.preventDefault();
            this.makeCurrent(next);
            next.focus();
        }
    }

    makeCurrent(row) {
        for (const other of this.body.querySelectorAll("tr[tabindex='0']")) {
            other.tabIndex = -1;
            other.cells[0].firstChild.tabIndex = -1;
        }
        row.tabIndex = 0;
        row.cells[0].firstChild.tabIndex = 0;
    }

    kept() {
        return this.total - this.unticked.size;
    }

    showKept() {
        const kept = this.kept();
        byId("choice-note").textContent = format(
            ngettext("%s of %s point kept", "%s of %s points kept", this.total), number(kept), number(this.total));
        byId("save-uam").disabled = kept === 0;
        byId("save-gpx").disabled = kept === 0;
    }

    // The numbers of the points kept, in file order, for the core to save
    // those records: as they are (UAM) or converted (GPX). The records are
    // the input's for a UAM, the output's for a GPX.
    save(toGpx) {
        const chosen = new Uint32Array(this.kept());
        for (let index = 0, at = 0; index < this.total; ++index) {
            if (!this.unticked.has(index)) {
                chosen[at++] = index;
            }
        }
        const { file, toUam, options, output, name } = this.result;
        const records = toUam ? output : file;
        const saved = choiceName(name, chosen.length, toGpx);
        const generation = this.generation;
        const status = byId("choice-status");
        status.textContent = format(_("Making %s…"), saved);
        const job = {
            parts: [],
            message: () => ({ type: "save", id: job.id, file: records, toGpx, options, chosen }),
            begin: () => {},
            progress: () => {},
            finished: (result) => {
                if (generation !== this.generation) {
                    this.forget(job.output);
                    return;
                }
                if (result.status !== "saved") {
                    this.forget(job.output);
                    status.textContent = format(_("Not converted: %s"), result.reason || "");
                    return;
                }
                this.made.push(job.output);
                const blob = result.file || new Blob(job.parts, { type: toGpx ? "application/gpx+xml" : "application/octet-stream" });
                job.parts = [];
                const link = document.createElement("a");
                link.className = "download";
                link.href = URL.createObjectURL(blob);
                link.download = saved;
                link.textContent = format(_("Save %s"), saved);
                const entry = document.createElement("li");
                entry.append(link);
                byId("choice-files").append(entry);
                status.textContent = "";
            },
        };
        this.converter.request(job);
    }
}

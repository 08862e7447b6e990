// The points on a Leaflet map, drawn on one canvas; Poland's outline
// (Natural Earth, bundled) underneath, so that they stand in place without
// tiles, and OpenStreetMap's tiles over it while the user lets the page ask.
/* global L */
import { _, format } from "./i18n.js";

const kTiles = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";

// Fetched as the page starts, so that the first result needs no network.
let outline = null;
export function loadOutline() {
    outline ??= fetch("poland.json").then((response) => response.json());
    return outline;
}

function escapeHtml(text) {
    return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

// A point's texts as the map's popup shows them.
function details([name, label, description, category]) {
    return `<dl class="point"><dt>${_("Name")}</dt><dd>${escapeHtml(name)}</dd>` +
           `<dt>${_("Label")}</dt><dd>${escapeHtml(label)}</dd>` +
           `<dt>${_("Description")}</dt><dd>${escapeHtml(description)}</dd>` +
           `<dt>${_("Category")}</dt><dd>${escapeHtml(category)}</dd></dl>`;
}

// All points on one canvas over the view, redrawn after each move and zoom:
// their places in two typed arrays, their texts left in the caller's list.
// A click picks the nearest point within a few pixels.
const kRadius = 5;
const kPickPixels = 8;

const PointLayer = L.Layer.extend({
    initialize(points) {
        this.points = points;
        this.latitudes = new Float64Array(points.length);
        this.longitudes = new Float64Array(points.length);
        points.forEach(([latitude, longitude], i) => {
            this.latitudes[i] = latitude;
            this.longitudes[i] = longitude;
        });
    },
    onAdd(map) {
        this.canvas = L.DomUtil.create("canvas", "leaflet-zoom-hide");
        map.getPanes().overlayPane.append(this.canvas);
        map.on("moveend zoomend resize viewreset", this.redraw, this);
        map.on("click", this.pick, this);
        this.redraw();
    },
    onRemove(map) {
        map.off("moveend zoomend resize viewreset", this.redraw, this);
        map.off("click", this.pick, this);
        this.canvas.remove();
        this.canvas = null;
    },
    redraw() {
        const map = this._map;
        if (!map || !this.canvas) {
            return;
        }
        const size = map.getSize();
        const ratio = window.devicePixelRatio || 1;
        const canvas = this.canvas;
        canvas.width = Math.round(size.x * ratio);
        canvas.height = Math.round(size.y * ratio);
        canvas.style.width = `${size.x}px`;
        canvas.style.height = `${size.y}px`;
        L.DomUtil.setPosition(canvas, map.containerPointToLayerPoint([0, 0]));
        const context = canvas.getContext("2d");
        context.setTransform(ratio, 0, 0, ratio, 0, 0);
        context.beginPath();
        for (let i = 0; i < this.latitudes.length; ++i) {
            const at = map.latLngToContainerPoint([this.latitudes[i], this.longitudes[i]]);
            if (at.x < -kRadius || at.y < -kRadius || at.x > size.x + kRadius || at.y > size.y + kRadius) {
                continue;
            }
            context.moveTo(at.x + kRadius, at.y);
            context.arc(at.x, at.y, kRadius, 0, 2 * Math.PI);
        }
        context.fillStyle = "rgba(212, 69, 47, 0.9)";
        context.fill();
        context.lineWidth = 1;
        context.strokeStyle = "#8a1c12";
        context.stroke();
    },
    pick(event) {
        const map = this._map;
        let best = -1;
        let bestDistance = kPickPixels * kPickPixels;
        for (let i = 0; i < this.latitudes.length; ++i) {
            const at = map.latLngToContainerPoint([this.latitudes[i], this.longitudes[i]]);
            const dx = at.x - event.containerPoint.x;
            const dy = at.y - event.containerPoint.y;
            if (dx * dx + dy * dy <= bestDistance) {
                bestDistance = dx * dx + dy * dy;
                best = i;
            }
        }
        if (best >= 0) {
            L.popup({ offset: [0, -kRadius] })
                .setLatLng([this.latitudes[best], this.longitudes[best]])
                .setContent(details(this.points[best].slice(2)))
                .openOn(map);
        }
    },
});

export class PointMap {
    constructor(element, tiles) {
        this.element = element;
        this.map = L.map(element, { keyboard: true }).setView([52, 19.3], 6);
        this.tiles = L.tileLayer(kTiles, { maxZoom: 19 });
        this.layer = null;
        this.credits = [];
        this.useTiles(tiles);
        // The outline in a pane of its own under the points, which takes no clicks.
        const pane = this.map.createPane("outline");
        pane.style.zIndex = "350";
        pane.style.pointerEvents = "none";
        loadOutline().then((shape) => {
            L.geoJSON(shape, {
                pane: "outline",
                renderer: L.svg({ pane: "outline" }),
                interactive: false,
                style: { color: "#5b6770", weight: 1, fillColor: "#e8efe3", fillOpacity: 0.7 },
            }).addTo(this.map);
        });
    }
    useTiles(on) {
        if (on) {
            this.tiles.addTo(this.map);
        } else {
            this.tiles.remove();
        }
        this.credit();
    }
    // The credit names what is drawn: the outline always, the tiles while on.
    credit() {
        const control = this.map.attributionControl;
        for (const text of this.credits) {
            control.removeAttribution(text);
        }
        this.credits = [format(_("Poland's outline: %s"), '<a href="https://www.naturalearthdata.com/">Natural Earth</a>')];
        if (this.map.hasLayer(this.tiles)) {
            this.credits.push(format(_("map © %s contributors"),
                                     '<a href="https://www.openstreetmap.org/copyright">OpenStreetMap</a>'));
        }
        for (const text of this.credits) {
            control.addAttribution(text);
        }
    }
    show(points) {
        this.layer?.remove();
        this.mark?.remove();
        this.map.closePopup();
        // The view first, so that the points are drawn once, at its zoom.
        if (points.length > 0) {
            const bounds = L.latLngBounds([]);
            for (const [latitude, longitude] of points) {
                bounds.extend([latitude, longitude]);
            }
            this.map.fitBounds(bounds, { padding: [20, 20], maxZoom: 12, animate: false });
        }
        this.layer = new PointLayer(points).addTo(this.map);
        this.element.dataset.points = String(points.length);
    }

    // One point, maybe beyond those drawn, in the middle of the view and
    // ringed, with its texts (name, label, description, category).
    showPoint(latitude, longitude, texts) {
        const at = L.latLng(latitude, longitude);
        this.map.setView(at, Math.max(this.map.getZoom(), 10), { animate: false });
        this.mark?.remove();
        this.mark = L.circleMarker(at, { radius: 10, color: "#0b5cad", weight: 3, fill: false, interactive: false })
            .addTo(this.map);
        L.popup({ offset: [0, -kRadius] }).setLatLng(at).setContent(details(texts)).openOn(this.map);
    }
}

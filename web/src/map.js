// The points on a Leaflet map, drawn on one canvas; Poland's outline
// (Natural Earth, bundled) underneath, so that they stand in place without
// tiles, and OpenStreetMap's tiles over it while the user lets the page ask.
/* global L */
import { _ } from "./i18n.js";

const kTiles = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";

function escapeHtml(text) {
    return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

export class PointMap {
    constructor(element, tiles) {
        this.element = element;
        this.map = L.map(element, { preferCanvas: true, keyboard: true }).setView([52, 19.3], 6);
        this.renderer = L.canvas({ padding: 0.2 });
        this.tiles = L.tileLayer(kTiles, {
            maxZoom: 19,
            attribution: '&copy; <a href="https://www.openstreetmap.org/copyright">OpenStreetMap</a>',
        });
        this.layer = L.layerGroup().addTo(this.map);
        this.useTiles(tiles);
        // The outline in a pane of its own under the points, which takes no clicks.
        const pane = this.map.createPane("outline");
        pane.style.zIndex = "350";
        pane.style.pointerEvents = "none";
        fetch("poland.json").then((response) => response.json()).then((outline) => {
            L.geoJSON(outline, {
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
    }
    show(points) {
        this.layer.clearLayers();
        // The view first, so that the markers are placed once, at its zoom.
        if (points.length > 0) {
            this.map.fitBounds(points.map(([latitude, longitude]) => [latitude, longitude]),
                               { padding: [20, 20], maxZoom: 12, animate: false });
        }
        for (const [latitude, longitude, name, label, description, category] of points) {
            const marker = L.circleMarker([latitude, longitude], {
                renderer: this.renderer, radius: 5, color: "#8a1c12", weight: 1, fillColor: "#d4452f", fillOpacity: 0.9,
            });
            marker.bindPopup(() =>
                `<dl class="point"><dt>${_("Name")}</dt><dd>${escapeHtml(name)}</dd>` +
                `<dt>${_("Label")}</dt><dd>${escapeHtml(label)}</dd>` +
                `<dt>${_("Description")}</dt><dd>${escapeHtml(description)}</dd>` +
                `<dt>${_("Category")}</dt><dd>${escapeHtml(category)}</dd></dl>`);
            this.layer.addLayer(marker);
        }
        this.element.dataset.points = String(points.length);
    }
}

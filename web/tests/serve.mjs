// A static server for the site on 127.0.0.1, as any host would serve it.
import { createServer } from "node:http";
import { readFile, stat } from "node:fs/promises";
import { extname, join, normalize } from "node:path";

const types = {
    ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".mjs": "text/javascript",
    ".css": "text/css", ".json": "application/json", ".wasm": "application/wasm",
    ".svg": "image/svg+xml", ".png": "image/png", ".txt": "text/plain; charset=utf-8",
    ".webmanifest": "application/manifest+json",
};

export async function serve(root, port = 0) {
    const server = createServer(async (request, response) => {
        let path = normalize(decodeURIComponent(new URL(request.url, "http://x").pathname));
        if (path.endsWith("/")) {
            path += "index.html";
        }
        const file = join(root, path);
        try {
            if (!file.startsWith(root) || !(await stat(file)).isFile()) {
                throw new Error("not a file");
            }
            const body = await readFile(file);
            response.writeHead(200, { "Content-Type": types[extname(file)] || "application/octet-stream" });
            response.end(body);
        } catch {
            response.writeHead(404);
            response.end();
        }
    });
    await new Promise((resolve) => server.listen(port, "127.0.0.1", resolve));
    return {
        url: `http://127.0.0.1:${server.address().port}/`,
        // Stops at once, with the connections a browser keeps open.
        close: () => {
            server.close();
            server.closeAllConnections();
        },
    };
}

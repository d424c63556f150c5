// Serves the page's folder on this machine only: node web/serve.mjs [folder] [port]
// (defaults build-web/site and 8000). Also the browser tests' server, through serve().
import { createServer } from "node:http";
import { readFile, stat } from "node:fs/promises";
import { extname, join, normalize, resolve, sep } from "node:path";
import { pathToFileURL } from "node:url";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".wasm": "application/wasm",
};

// Resolves with the listening server; port 0 takes any free port.
export async function serve(folder, port) {
  const root = resolve(folder);
  const info = await stat(root).catch(() => null);
  if (!info || !info.isDirectory()) {
    throw new Error(`${folder} is not a folder (build the page first: cmake --workflow --preset web)`);
  }
  const server = createServer(async (request, response) => {
    let path;
    try {
      path = decodeURIComponent(new URL(request.url, "http://localhost").pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    const file = normalize(join(root, path.endsWith("/") ? path + "index.html" : path));
    if (!file.startsWith(root + sep)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, { "Content-Type": TYPES[extname(file)] || "application/octet-stream" });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((done, failed) => {
    server.once("error", failed);
    server.listen(port, "127.0.0.1", done);
  });
  return server;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [folder = "build-web/site", portText = "8000"] = process.argv.slice(2);
  const port = Number(portText);
  if (!Number.isInteger(port) || port < 1 || port > 65535) {
    console.error(`serve: port must be a whole number from 1 to 65535, not "${portText}"`);
    process.exit(2);
  }
  serve(folder, port).then(
    () => console.log(`the page: http://localhost:${port}/  (Ctrl-C stops)`),
    (e) => {
      console.error(`serve: ${e.message}`);
      process.exit(1);
    },
  );
}

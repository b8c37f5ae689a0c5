// 200 TestNodeRealConnect calls fired at once from the client's page in
// headless Chromium, against silent local endpoints (they accept the TCP
// connection and never answer, so every test runs into its time-out). The
// calls share the page's one WebSocket; run one at a time, or six at a time
// as a browser runs plain HTTP requests to one host, they would take 200 or
// 34 time-outs.
//
//   node bench/page/node_tests_from_page.mjs build/src/client/korvath-client [calls] [timeout_ms] [rounds]
import { chromium } from "playwright-core";
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";

const [client, calls = "200", timeoutMs = "2000", rounds = "3"] = process.argv.slice(2);
if (!client) throw new Error("usage: node_tests_from_page.mjs CLIENT [calls] [timeout_ms] [rounds]");

async function silentEndpoint() {
  const held = [];
  const server = net.createServer((socket) => held.push(socket));
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { port: server.address().port, close: () => { held.forEach((s) => s.destroy()); server.close(); } };
}

async function startClient() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "korvath-page-bench-"));
  const urlFile = path.join(home, "url");
  const env = { ...process.env, HOME: home };
  delete env.DISPLAY;
  const child = spawn(client, ["--headless", "--url-file", urlFile], { env, stdio: "ignore" });
  for (let i = 0; i < 2000 && !(fs.existsSync(urlFile) && fs.statSync(urlFile).size); i++) {
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  return { url: fs.readFileSync(urlFile, "utf8").trim(), stop: () => child.kill("SIGTERM"), home };
}

const endpoint = await silentEndpoint();
const korvath = await startClient();
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
try {
  const page = await browser.newPage();
  await page.goto(korvath.url);
  await page.waitForSelector('body[data-bridge="ready"]');
  const elapsed = [];
  for (let round = 0; round < Number(rounds); round++) {
    const result = await page.evaluate(async ({ calls, port, timeoutMs }) => {
      const App = window.go.main.App;
      const started = performance.now();
      const answers = await Promise.all(Array.from({ length: calls }, (_, i) =>
        App.TestNodeRealConnect({ tag: `silent-${i}`, address: "127.0.0.1", port, timeout_ms: timeoutMs })));
      return { ms: performance.now() - started, timeouts: answers.filter((a) => a.message === "timeout").length };
    }, { calls: Number(calls), port: endpoint.port, timeoutMs: Number(timeoutMs) });
    elapsed.push(result.ms);
    console.log(`round ${round + 1}: ${calls} calls in ${result.ms.toFixed(0)} ms, ${result.timeouts} timed out`);
  }
  elapsed.sort((a, b) => a - b);
  const median = elapsed[Math.floor(elapsed.length / 2)];
  console.log(`median ${median.toFixed(0)} ms for ${calls} calls with a ${timeoutMs} ms time-out ` +
              `(${(median / Number(timeoutMs)).toFixed(2)} time-outs)`);
} finally {
  await browser.close();
  korvath.stop();
  endpoint.close();
}

// What the page costs in chromium: RenderFrame over many frames (with the
// keyboard read after each, as the intro runs them), the picture the page
// draws at each refresh, the time from navigation to the first frame on the
// canvas, and the size of the page.
//
// node measure.mjs PAGE        (CHROMIUM may name the browser)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import puppeteer from 'puppeteer-core';
import {chromiumArgs, findChromium} from './chromium.mjs';

const [pagePath] = process.argv.slice(2);
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'intro-measure-'));
const browser = await puppeteer.launch({executablePath: findChromium(), headless: true, args: chromiumArgs(profile)});
const url = pathToFileURL(path.resolve(pagePath)).href;

const firstFrames = [];
for (let run = 0; run < 5; ++run) {
  const page = await browser.newPage();
  await page.goto(url, {waitUntil: 'load'});
  await page.waitForFunction(() => performance.getEntriesByName('intro-first-frame').length > 0);
  firstFrames.push(await page.evaluate(() => performance.getEntriesByName('intro-first-frame')[0].startTime));
  await page.close();
}

// The page's own loop is held (a pace of one frame in 1000 s) while the
// frames are run here in one go.
const page = await browser.newPage();
await page.goto(`${url}?fps=0.001`, {waitUntil: 'load'});
await page.waitForFunction(() => window.intro.framesShown > 0);
const costs = await page.evaluate(() => {
  const frames = 3000;
  const rounds = [];
  for (let round = 0; round < 5; ++round) {
    const start = performance.now();
    Module._intro_run_frames(frames);
    rounds.push((performance.now() - start) / frames * 1000);
  }
  const drawStart = performance.now();
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const image = context.getImageData(0, 0, 320, 200);
  for (let i = 0; i < 500; ++i) {
    const start = Module._intro_draw(false);
    image.data.set(Module.HEAPU8.subarray(start, start + 256000));
    context.putImageData(image, 0, 0);
  }
  return {renderFrameUs: rounds, drawUs: (performance.now() - drawStart) / 500 * 1000};
});
await browser.close();
fs.rmSync(profile, {recursive: true, force: true});

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
console.log(`page size:                     ${fs.statSync(pagePath).size} bytes`);
console.log(`first frame after navigation:  ${median(firstFrames).toFixed(0)} ms (median of ${firstFrames.map((t) => t.toFixed(0)).join(', ')})`);
console.log(`RenderFrame + keyboard read:   ${median(costs.renderFrameUs).toFixed(1)} us a frame (rounds of 3000: ${costs.renderFrameUs.map((t) => t.toFixed(1)).join(', ')})`);
console.log(`picture to the canvas:         ${costs.drawUs.toFixed(1)} us a refresh`);

// The page in a real browser: Debian's chromium driven by puppeteer-core.
// Frames are checked against the native executable's screenshots, pixel for
// pixel; keys, clicks, options and the end in text mode as a person meets them.
//
// node web_test.mjs PAGE INTRO SOURCE_DIR
//   PAGE        build-web/intro.html
//   INTRO       the native executable (build/tarnwick-intro)
//   SOURCE_DIR  the checkout, for the sign-off screen's bytes
// CHROMIUM may name the browser; otherwise chromium is looked up on PATH.

import {test, before, after, afterEach} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';
import {chromiumArgs, findChromium} from './chromium.mjs';

const [pagePath, introPath, sourceDir] = process.argv.slice(2);
if (!pagePath || !introPath || !sourceDir) {
  throw new Error('usage: node web_test.mjs PAGE INTRO SOURCE_DIR');
}
const pageUrl = pathToFileURL(path.resolve(pagePath)).href;
const VgaRefreshHz = 25175000 / (800 * 449);
const ExitUsage = 2;
const ExitOutOfMemory = 203;

// ---- PNG, as the native executable writes it (8-bit indexed or RGB) ----

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

function unfilter(data, width, height, bytesPerPixel) {
  const stride = width * bytesPerPixel;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = data[y * (stride + 1)];
    for (let x = 0; x < stride; ++x) {
      const raw = data[y * (stride + 1) + 1 + x];
      const a = x >= bytesPerPixel ? out[y * stride + x - bytesPerPixel] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= bytesPerPixel && y > 0 ? out[(y - 1) * stride + x - bytesPerPixel] : 0;
      const predictor = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
      assert.notEqual(predictor, undefined, `PNG filter ${filter}`);
      out[y * stride + x] = (raw + predictor) & 0xff;
    }
  }
  return out;
}

function decodePng(file) {
  const bytes = fs.readFileSync(file);
  let offset = 8, width = 0, height = 0, colourType = 0, palette = null;
  const compressed = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, 'PNG bit depth');
      colourType = body[9];
      assert.equal(body[12], 0, 'PNG interlace');
    } else if (type === 'PLTE') {
      palette = body;
    } else if (type === 'IDAT') {
      compressed.push(body);
    }
    offset += 12 + length;
  }
  const bytesPerPixel = colourType === 3 ? 1 : 3;
  assert.ok(colourType === 3 || colourType === 2, `PNG colour type ${colourType}`);
  const pixels = unfilter(zlib.inflateSync(Buffer.concat(compressed)), width, height, bytesPerPixel);
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; ++i) {
    for (let c = 0; c < 3; ++c) {
      rgb[i * 3 + c] = colourType === 3 ? palette[pixels[i] * 3 + c] : pixels[i * 3 + c];
    }
  }
  return {width, height, rgb};
}

function nativeFrame(frames) {
  const file = path.join(workDir, `frame-${frames}.png`);
  execFileSync(introPath, ['--host', 'headless', '--frames', String(frames), '--screenshot', file],
               {stdio: ['ignore', 'ignore', 'inherit']});
  return decodePng(file);
}

// ---- The browser ----

let browser;
let workDir;
let problems = [];

before(async () => {
  workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'intro-web-'));
  browser = await puppeteer.launch({executablePath: findChromium(), headless: true,
                                   args: chromiumArgs(path.join(workDir, 'profile'))});
});

after(async () => {
  await browser?.close();
  fs.rmSync(workDir, {recursive: true, force: true});
});

afterEach(() => {
  const seen = problems;
  problems = [];
  assert.deepEqual(seen, [], 'the page reported errors');
});

async function openPage(query = '', url = pageUrl) {
  const page = await browser.newPage();
  await page.setViewport({width: 800, height: 600});
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  const response = await page.goto(url + query, {waitUntil: 'load'});
  assert.ok(response === null || response.ok(), `loading ${url}`);
  await page.waitForFunction(() => window.intro !== undefined && (window.intro.framesShown > 0 ||
                                                                  window.intro.exitCode !== null));
  return page;
}

async function canvasState(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    return {width: canvas.width, height: canvas.height, rgba: Array.from(pixels)};
  });
}

async function waitForEnd(page) {
  await page.waitForFunction(() => window.intro.exitCode !== null, {timeout: 5000});
  return page.evaluate(() => ({
    exitCode: window.intro.exitCode,
    mode: window.intro.mode,
    textPage: Array.from(window.intro.textPage()),
    cursor: window.intro.cursor(),
  }));
}

function blankPageWith(rows) {
  const page = [];
  for (let i = 0; i < 2000; ++i) page.push(0x20, 0x07);
  rows.forEach((text, row) => {
    for (let i = 0; i < text.length; ++i) page[(row * 80 + i) * 2] = text.charCodeAt(i);
  });
  return page;
}

function signOffPage() {
  const page = blankPageWith([]);
  const screen = fs.readFileSync(path.join(sourceDir, 'intro/assets/end_screen.bin'));
  screen.forEach((byte, i) => { page[i] = byte; });
  return page;
}

// ---- Frames ----

for (const frames of [1, 2, 37, 300, 1000]) {
  test(`frame ${frames} is the native frame ${frames}, pixel for pixel`, async () => {
    const expected = nativeFrame(frames);
    const page = await openPage(`?fps=0&pause=${frames}`);
    await page.waitForFunction((n) => window.intro.framesShown === n, {timeout: 20000}, frames);
    // Two more refreshes: a held frame stays as it is.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const shown = await canvasState(page);
    assert.equal(await page.evaluate(() => window.intro.framesShown), frames);
    assert.equal(await page.evaluate(() => window.intro.mode), 'graphics');
    assert.deepEqual([shown.width, shown.height], [expected.width, expected.height]);
    let differing = 0;
    for (let i = 0; i < shown.width * shown.height; ++i) {
      for (let c = 0; c < 3; ++c) {
        if (shown.rgba[i * 4 + c] !== expected.rgb[i * 3 + c]) {
          ++differing;
          break;
        }
      }
    }
    assert.equal(differing, 0, 'pixels that differ from the native frame');
    await page.close();
  });
}

test('the intro keeps the VGA pace of 70.086 frames a second', async () => {
  const page = await openPage();
  const rate = await page.evaluate(() => new Promise((done) => {
    const sample = () => [window.intro.framesShown, performance.now()];
    setTimeout(() => {
      const [frames0, time0] = sample();
      setTimeout(() => {
        const [frames1, time1] = sample();
        done((frames1 - frames0) / (time1 - time0) * 1000);
      }, 1500);
    }, 300);
  }));
  assert.ok(Math.abs(rate / VgaRefreshHz - 1) < 0.03, `${rate} frames a second`);
  await page.close();
});

// The display's refreshes scripted: requestAnimationFrame callbacks wait
// until the test hands them a timestamp, so any display rate can be played
// exactly, whatever the machine does meanwhile.
async function openPageOnScriptedDisplay(query = '') {
  const page = await browser.newPage();
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  await page.evaluateOnNewDocument(() => {
    let waiting = [];
    window.requestAnimationFrame = (callback) => waiting.push(callback);
    window.refreshDisplay = (timestamp) => {
      const callbacks = waiting;
      waiting = [];
      callbacks.forEach((callback) => callback(timestamp));
      return window.intro.framesShown;
    };
  });
  await page.goto(pageUrl + query, {waitUntil: 'load'});
  await page.waitForFunction(() => window.intro !== undefined);
  return page;
}

for (const displayHz of [30, 60, 75, 144]) {
  test(`on a ${displayHz} Hz display the frames follow 70.086 a second exactly`, async () => {
    const page = await openPageOnScriptedDisplay();
    const start = 1000;
    const refreshes = displayHz * 3;
    const shown = await page.evaluate((hz, first, count) => {
      const counts = [];
      for (let i = 0; i < count; ++i) counts.push(window.refreshDisplay(first + i * 1000 / hz));
      return counts;
    }, displayHz, start, refreshes);
    const perRefresh = new Set();
    shown.forEach((frames, i) => {
      const elapsed = i * 1000 / displayHz;
      assert.equal(frames, Math.floor(elapsed * VgaRefreshHz / 1000) + 1, `after refresh ${i}`);
      if (i > 0) perRefresh.add(frames - shown[i - 1]);
    });
    const expected = {30: [2, 3], 60: [1, 2], 75: [0, 1], 144: [0, 1]}[displayHz];
    assert.deepEqual([...perRefresh].sort(), expected);
    await page.close();
  });
}

test('after a stall the count starts afresh instead of rushing to catch up', async () => {
  const page = await openPageOnScriptedDisplay();
  const shown = await page.evaluate(() => [
    window.refreshDisplay(1000), window.refreshDisplay(1100), window.refreshDisplay(6100),
    window.refreshDisplay(6200)]);
  const framesIn100Ms = Math.floor(100 * VgaRefreshHz / 1000);
  assert.deepEqual(shown, [1, 1 + framesIn100Ms, 2 + framesIn100Ms, 2 + 2 * framesIn100Ms]);
  await page.close();
});

test('fps sets the pace', async () => {
  const page = await openPage('?fps=35');
  const rate = await page.evaluate(() => new Promise((done) => {
    const frames0 = window.intro.framesShown, time0 = performance.now();
    setTimeout(() => done((window.intro.framesShown - frames0) / (performance.now() - time0) * 1000), 1500);
  }));
  assert.ok(Math.abs(rate / 35 - 1) < 0.05, `${rate} frames a second`);
  await page.close();
});

// ---- The end ----

const endings = [
  {name: 'a key', act: (page) => page.keyboard.press('KeyQ')},
  {name: 'an extended key', act: (page) => page.keyboard.press('ArrowUp')},
  {name: 'a click', act: (page) => page.click('#screen')},
  {name: 'a tap', act: (page) => page.touchscreen.tap(400, 300)},
];

for (const ending of endings) {
  test(`${ending.name} ends it with the sign-off screen and the cursor on row 15`, async () => {
    const page = await openPage();
    await ending.act(page);
    const end = await waitForEnd(page);
    assert.equal(end.exitCode, 0);
    assert.equal(end.mode, 'text');
    assert.deepEqual(end.textPage, signOffPage());
    assert.deepEqual(end.cursor, {row: 15, column: 0});
    const shown = await canvasState(page);
    assert.deepEqual([shown.width, shown.height], [720, 400]);
    assert.equal(await page.evaluate(() => document.getElementById('again').hidden), false);
    await page.close();
  });
}

// A tap: the key goes down and comes up in one task, before the next
// refresh runs a frame. The PC's keyboard takes the press first, so the
// intro ends, at a slow pace and at the VGA's; an extended key too.
for (const query of ['?fps=5', '']) {
  for (const code of ['KeyQ', 'ArrowUp']) {
    test(`${code} down and up in one task ends the intro (${query || 'the VGA pace'})`, async () => {
      const page = await openPage(query);
      await page.evaluate((key) => {
        window.dispatchEvent(new KeyboardEvent('keydown', {code: key}));
        window.dispatchEvent(new KeyboardEvent('keyup', {code: key}));
      }, code);
      const end = await waitForEnd(page);
      assert.equal(end.exitCode, 0);
      assert.deepEqual(end.textPage, signOffPage());
      await page.close();
    });
  }
}

// A code no key has, however long, is no key: the page goes on, and a real
// key still ends it.
test('a key event whose code is megabytes long is no key and the page goes on', async () => {
  const page = await openPage();
  await page.evaluate(() => {
    const code = 'Key'.padEnd(8 * 1024 * 1024, 'Q');
    window.dispatchEvent(new KeyboardEvent('keydown', {code}));
    window.dispatchEvent(new KeyboardEvent('keyup', {code}));
  });
  const shown = await page.evaluate(() => window.intro.framesShown);
  await page.waitForFunction((n) => window.intro.framesShown > n + 5, {}, shown);
  assert.equal(await page.evaluate(() => window.intro.exitCode), null);
  await page.keyboard.press('KeyQ');
  const end = await waitForEnd(page);
  assert.equal(end.exitCode, 0);
  await page.close();
});

test('a double click goes full screen and back without ending the intro', async () => {
  const page = await openPage();
  await page.click('#screen', {count: 2});
  await page.waitForFunction(() => document.fullscreenElement !== null);
  await page.evaluate(() => new Promise((done) => setTimeout(done, 400)));
  assert.equal(await page.evaluate(() => window.intro.exitCode), null);
  await page.click('#screen', {count: 2});
  await page.waitForFunction(() => document.fullscreenElement === null);
  await page.evaluate(() => new Promise((done) => setTimeout(done, 400)));
  assert.equal(await page.evaluate(() => window.intro.exitCode), null);
  await page.close();
});

test('a hint beside the picture says what to do, fades, and is gone with the intro', async () => {
  const page = await openPage();
  const hint = await page.evaluate(() => {
    const element = document.getElementById('hint');
    const box = element.getBoundingClientRect();
    const screen = document.getElementById('screen').getBoundingClientRect();
    return {text: element.textContent, visible: getComputedStyle(element).opacity === '1',
            inside: box.top < screen.bottom && box.bottom > screen.top && box.left < screen.right &&
                    box.right > screen.left && element.parentElement === screen};
  });
  assert.equal(hint.text, 'press a key or tap');
  assert.ok(hint.visible, 'shown at the start');
  assert.equal(hint.inside, false, 'an element of the page, not of the picture');
  // Its fading is an animation: run it to its end rather than wait for it.
  const faded = await page.evaluate(() => {
    const element = document.getElementById('hint');
    element.getAnimations().forEach((animation) => animation.finish());
    return getComputedStyle(element).opacity;
  });
  assert.equal(faded, '0');
  await page.keyboard.press('KeyQ');
  await waitForEnd(page);
  assert.equal(await page.evaluate(() => document.getElementById('hint').hidden), true);
  await page.close();
});

test('the page carries the package\'s icon', async () => {
  const page = await openPage();
  const icon = await page.evaluate(() => document.querySelector('link[rel="icon"]').href);
  const prefix = 'data:image/png;base64,';
  assert.ok(icon.startsWith(prefix), icon.slice(0, 40));
  const png = Buffer.from(icon.slice(prefix.length), 'base64');
  assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [48, 48]);
  await page.close();
});

test('the canvas fills the window at 4:3, letterboxed', async () => {
  const page = await openPage();
  for (const [width, height, expected] of [[800, 600, [800, 600]], [1000, 600, [800, 600]], [600, 900, [600, 450]]]) {
    await page.setViewport({width, height});
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const box = await page.evaluate(() => {
      const rect = document.getElementById('screen').getBoundingClientRect();
      return [rect.width, rect.height, rect.left, rect.top];
    });
    assert.deepEqual(box.slice(0, 2), expected, `in ${width}x${height}`);
    assert.deepEqual(box.slice(2), [(width - expected[0]) / 2, (height - expected[1]) / 2], `in ${width}x${height}`);
  }
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('screen')).imageRendering),
               'pixelated');
  await page.close();
});

test('a key ends a paused intro, and the held frame stays until then', async () => {
  const page = await openPage('?pause=3');
  await page.waitForFunction(() => window.intro.framesShown === 3);
  await page.evaluate(() => new Promise((done) => setTimeout(done, 200)));
  assert.equal(await page.evaluate(() => window.intro.framesShown), 3);
  await page.keyboard.press('Space');
  const end = await waitForEnd(page);
  assert.equal(end.exitCode, 0);
  assert.deepEqual(end.textPage, signOffPage());
  await page.close();
});

test('frames=N ends the intro after frame N', async () => {
  const page = await openPage('?fps=0&frames=50');
  const end = await waitForEnd(page);
  assert.equal(end.exitCode, 0);
  assert.equal(await page.evaluate(() => window.intro.framesShown), 50);
  assert.deepEqual(end.textPage, signOffPage());
  await page.close();
});

test('the text page shows the cursor blinking on row 15 in the adapter colours', async () => {
  const page = await openPage('?frames=1');
  await waitForEnd(page);
  // The cursor's cell, scan lines 13 and 14 of row 15: grey when on, black when off.
  const cursorPixels = () => page.evaluate(() => {
    const context = document.getElementById('screen').getContext('2d');
    return Array.from(context.getImageData(0, 15 * 16 + 13, 9, 1).data.slice(0, 3));
  });
  const seen = new Set();
  for (let i = 0; i < 12; ++i) {
    seen.add((await cursorPixels()).join(','));
    await page.evaluate(() => new Promise((done) => setTimeout(done, 40)));
  }
  assert.deepEqual([...seen].sort(), ['0,0,0', '170,170,170']);
  await page.close();
});

test('run it again starts the intro afresh', async () => {
  const page = await openPage('?frames=20');
  await waitForEnd(page);
  await page.click('#again');
  await page.waitForFunction(() => window.intro.exitCode === null && window.intro.mode === 'graphics',
                             {polling: 'raf'});
  const end = await waitForEnd(page);
  assert.equal(end.exitCode, 0);
  assert.equal(await page.evaluate(() => window.intro.framesShown), 20);
  await page.close();
});

// ---- Heap and options ----

test('too little heap leaves the one out-of-memory line in text mode', async () => {
  const page = await openPage('?heap=127999');
  const end = await waitForEnd(page);
  assert.equal(end.exitCode, ExitOutOfMemory);
  assert.equal(end.mode, 'text');
  assert.deepEqual(end.textPage, blankPageWith(['Not enough memory: the intro needs 128000 bytes free.']));
  assert.deepEqual(end.cursor, {row: 1, column: 0});
  assert.equal(await page.evaluate(() => window.intro.framesShown), 0);
  await page.close();
});

test('exactly enough heap runs the intro', async () => {
  const page = await openPage('?heap=128000&frames=3');
  const end = await waitForEnd(page);
  assert.equal(end.exitCode, 0);
  assert.deepEqual(end.textPage, signOffPage());
  await page.close();
});

// The README quotes the page's line for ?frames=ten: the one the page shows.
test('the README quotes the page\'s refusal as the page words it', async () => {
  const readme = fs.readFileSync(path.join(sourceDir, 'README.md'), 'utf8');
  const quoted = readme.match(/`([^`]*bad value 'ten' for frames[^`]*)`/);
  assert.ok(quoted, 'the README quotes the page\'s refusal of frames=ten');
  const page = await openPage('?frames=ten');
  const end = await waitForEnd(page);
  assert.deepEqual(end.textPage, blankPageWith([quoted[1]]));
  await page.close();
});

for (const [name, value] of [['frames', '0'], ['frames', 'ten'], ['frames', '-1'], ['heap', '1073741825'],
                             ['heap', '12k'], ['fps', '-1'], ['fps', '10001'], ['fps', '0.5'], ['fps', 'inf'], ['fps', ''],
                             ['pause', '0'], ['pause', '1.5'], ['fps', '1&2'], ['frames', '5\0junk'],
                             ['fps', '35\0'], ['heap', '128000\0']]) {
  test(`${name}=${value.replace('\0', '%00')} is refused in one line`, async () => {
    const takes = {frames: '1 or more', pause: '1 or more', heap: '0 to 1073741824', fps: '0, or 1 to 10000'};
    const page = await openPage(`?${name}=${encodeURIComponent(value)}`);
    const end = await waitForEnd(page);
    assert.equal(end.exitCode, ExitUsage);
    assert.deepEqual(end.textPage, blankPageWith([`tarnwick-intro: bad value '${value}' for ${name} (${takes[name]})`]));
    assert.equal(await page.evaluate(() => window.intro.framesShown), 0);
    await page.close();
  });
}

// ---- Any static host ----

test('the page runs from a static web server as from a file', async () => {
  const server = http.createServer((request, response) => {
    response.writeHead(200, {'Content-Type': 'text/html'});
    response.end(fs.readFileSync(pagePath));
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  try {
    const page = await openPage('?frames=10', `http://127.0.0.1:${server.address().port}/intro.html`);
    const end = await waitForEnd(page);
    assert.equal(end.exitCode, 0);
    assert.equal(await page.evaluate(() => document.title), 'Tarnwickgallopade BBS');
    await page.close();
  } finally {
    server.close();
  }
});

test('the page is one file of at most 400 KB', () => {
  const html = fs.readFileSync(pagePath, 'utf8');
  assert.ok(html.length <= 400 * 1024, `${html.length} bytes`);
  assert.doesNotMatch(html, /<script[^>]+src=/);
  assert.doesNotMatch(html, /\.wasm["']/);
});

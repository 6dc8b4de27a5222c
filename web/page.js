// The page around the intro: runs the frames that are due at each display
// refresh, draws the adapter's picture on the canvas, passes on keys, taps
// and clicks, and shows the text page when the program has ended.
'use strict';

const VgaRefreshHz = 25175000 / (800 * 449);
const GraphicsWidth = 320, GraphicsHeight = 200;
const TextWidth = 720, TextHeight = 400;
const CursorBlinkFrames = 8;         // the cursor is on for 8 refreshes, off for 8
const StallSeconds = 0.25;           // a longer gap starts the count afresh instead of rushing
const FastestBudgetMs = 12;          // fps=0: frames run for this long per refresh
const DoubleClickMs = 250;           // a click waits this long for its second one
const LongestKeyCode = 32;           // KeyboardEvent.code of any real key is shorter

const canvas = document.getElementById('screen');
const context = canvas.getContext('2d', {alpha: false});
const again = document.getElementById('again');
const hint = document.getElementById('hint');

// What the tests and anyone automating the page read: window.intro, there
// once the program is ready.
const intro = {
  framesShown: 0,
  mode: 'text',
  exitCode: null,
  textPage() {
    const start = Module._intro_text_page();
    return Module.HEAPU8.slice(start, start + 4000);
  },
  cursor() {
    return {row: Module._intro_cursor_row(), column: Module._intro_cursor_column()};
  },
};
let graphicsImage = null;
let textImage = null;
let stepsDone = 0;        // frames run (or held, when paused) since the start
let countBase = 0;        // stepsDone when the count of due frames last started
let countStart = null;    // the refresh timestamp it started at
let textStart = 0;
let cursorWasShown = null;

function fitCanvas() {
  const width = Math.min(window.innerWidth, window.innerHeight * 4 / 3);
  canvas.style.width = `${Math.floor(width)}px`;
  canvas.style.height = `${Math.floor(width * 3 / 4)}px`;
}

function pictureImage(width, height) {
  const start = Module._intro_draw(false);
  return new ImageData(new Uint8ClampedArray(Module.HEAPU8.buffer, start, width * height * 4), width, height);
}

function drawGraphics() {
  if (canvas.width !== GraphicsWidth) {
    canvas.width = GraphicsWidth;
    canvas.height = GraphicsHeight;
  }
  Module._intro_draw(false);
  context.putImageData(graphicsImage, 0, 0);
}

function drawText(now) {
  if (canvas.width !== TextWidth) {
    canvas.width = TextWidth;
    canvas.height = TextHeight;
    cursorWasShown = null;
  }
  const refreshes = Math.floor((now - textStart) * VgaRefreshHz / 1000);
  const cursorShown = Math.floor(refreshes / CursorBlinkFrames) % 2 === 0;
  if (cursorShown === cursorWasShown) return;
  cursorWasShown = cursorShown;
  Module._intro_draw(cursorShown);
  context.putImageData(textImage, 0, 0);
}

// Calls into the program; false when the program ended in it. Its end
// unwinds the call, so the stack is put back as it was.
function callProgram(call) {
  const stack = Module.stackSave();
  try {
    call();
    return true;
  } catch (error) {
    Module.stackRestore(stack);
    if (error !== 'intro-exit') throw error;
    return false;
  }
}

// Passes a string to the program, in its heap: where its UTF-8 bytes are
// and how many, so a NUL inside is part of it.
function withText(string, use) {
  const length = Module.lengthBytesUTF8(string);
  const text = Module._malloc(length + 1);
  if (text === 0) throw new Error(`no room for a string of ${length} bytes`);
  try {
    Module.stringToUTF8(string, text, length + 1);
    return use(text, length);
  } finally {
    Module._free(text);
  }
}

function runFrames(count) {
  if (!callProgram(() => Module._intro_run_frames(count))) return false;
  stepsDone += count;
  return true;
}

function framesDue(now) {
  const fps = Module._intro_frames_per_second();
  if (countStart === null || (now - countStart) / 1000 * fps - (stepsDone - countBase) > StallSeconds * fps + 1) {
    countStart = now;
    countBase = stepsDone;
  }
  return countBase + Math.floor((now - countStart) * fps / 1000) + 1 - stepsDone;
}

// Held at pause=N, one keyboard read a refresh is enough.
function runAsFastAsPossible() {
  const start = performance.now();
  do {
    const shownBefore = Module._intro_frames_shown();
    if (!runFrames(1)) return false;
    if (Module._intro_frames_shown() === shownBefore) break;
  } while (performance.now() - start < FastestBudgetMs);
  return true;
}

function refresh(now) {
  if (intro.exitCode !== null) {
    drawText(now);
    requestAnimationFrame(refresh);
    return;
  }
  const shownBefore = Module._intro_frames_shown();
  const running = Module._intro_frames_per_second() === 0 ? runAsFastAsPossible() : runFrames(framesDue(now));
  intro.framesShown = Module._intro_frames_shown();
  if (!running) {
    finish(now);
  } else if (intro.framesShown !== shownBefore) {
    drawGraphics();
    if (shownBefore === 0) performance.mark('intro-first-frame');
  }
  requestAnimationFrame(refresh);
}

function finish(now) {
  intro.exitCode = Module._intro_exit_code();
  intro.mode = 'text';
  textStart = now;
  drawText(now);
  hint.hidden = true;
  again.hidden = false;
}

function start() {
  again.hidden = true;
  stepsDone = 0;
  countStart = null;
  intro.framesShown = 0;
  intro.exitCode = null;
  if (callProgram(() => Module._intro_start())) {
    intro.mode = 'graphics';
    drawGraphics();
  } else {
    finish(performance.now());
  }
}

function passKey(event, down) {
  if (intro.exitCode !== null) return;
  // A code longer than any key's names no key: it is not copied at all.
  const code = event.code;
  const known = code.length <= LongestKeyCode &&
                withText(code, (text, length) => Module._intro_key(text, length, down));
  if (known && !event.ctrlKey && !event.metaKey) event.preventDefault();
}

let pendingTap = null;

function onClick(event) {
  if (intro.exitCode !== null || event.detail > 1) return;
  pendingTap = setTimeout(() => { pendingTap = null; Module._intro_tap(); }, DoubleClickMs);
}

function onDoubleClick() {
  clearTimeout(pendingTap);
  pendingTap = null;
  if (document.fullscreenElement) {
    document.exitFullscreen();
  } else {
    document.documentElement.requestFullscreen().catch(() => {});
  }
}

function configure() {
  Module._intro_reset_options();
  for (const [name, value] of new URLSearchParams(window.location.search)) {
    const taken = withText(name, (nameText, nameLength) => withText(value, (valueText, valueLength) =>
      Module._intro_option(nameText, nameLength, valueText, valueLength)));
    if (!taken) break;
  }
}

var Module = {
  onRuntimeInitialized() {
    graphicsImage = pictureImage(GraphicsWidth, GraphicsHeight);
    textImage = pictureImage(TextWidth, TextHeight);
    configure();
    window.intro = intro;
    fitCanvas();
    window.addEventListener('resize', fitCanvas);
    window.addEventListener('keydown', (event) => passKey(event, true));
    window.addEventListener('keyup', (event) => passKey(event, false));
    canvas.addEventListener('click', onClick);
    canvas.addEventListener('dblclick', onDoubleClick);
    again.addEventListener('click', (event) => {
      event.preventDefault();
      again.blur();
      start();
    });
    start();
    requestAnimationFrame(refresh);
  },
};

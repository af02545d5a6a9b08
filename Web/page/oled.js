// The page around the demo: draws what the firmware's board shows, takes the buttons
// from the keys and the pointer, and offers window.oled for automation.
'use strict';

const oledPage = (() => {
  const width = 128;
  const height = 64;
  const buttonNames = ['prev', 'inverse', 'next'];
  const keyButtons = { ArrowLeft: 'prev', ArrowRight: 'next', ' ': 'inverse' };
  // Canvas pixels as 32-bit words, alpha blue green red (the byte order is RGBA).
  const litColour = 0xffffe89f;
  const darkColour = 0xff14100b;
  const gridColour = 0xff000000;
  const maxScale = 8;
  const sideWidth = 320; // the controls beside the panel

  const wasmFile = 'oled-web.wasm';

  let shown = { glass: new Uint8Array(width * height), screen: '', frame: 0, inverse: false, leds: [] };
  let pictures = 0; // pictures the board has shown; none: there is no glass to give
  let module = null;
  let running = false; // the module has started: its functions may be called
  let failed = false;

  const element = (id) => document.getElementById(id);

  function fail(reason) {
    if (failed) return;
    failed = true;
    const box = element('failure');
    box.textContent = 'The demo cannot run: ' + reason;
    box.hidden = false;
    document.body.classList.add('failed');
  }

  // The largest whole number of screen pixels per panel pixel that fits the window,
  // beside the controls when there is room for both.
  function scale() {
    const margins = 100;
    const side = window.innerWidth >= 800 ? sideWidth : 0;
    const byWidth = Math.floor((window.innerWidth - margins - side) / width);
    const byHeight = Math.floor((window.innerHeight - 2 * margins) / height);
    return Math.max(1, Math.min(maxScale, byWidth, Math.max(byHeight, 2)));
  }

  // One square per pixel; from scale 3 on, a one-pixel gap between them shows the grid.
  // Written as one picture: thousands of filled rectangles would cost a frame's time.
  function draw() {
    const canvas = element('panel');
    const s = scale();
    if (canvas.width !== width * s) {
      canvas.width = width * s;
      canvas.height = height * s;
    }
    const context = canvas.getContext('2d');
    const picture = context.createImageData(canvas.width, canvas.height);
    const pixels = new Uint32Array(picture.data.buffer);
    const gap = s >= 3 ? 1 : 0;
    let i = 0;
    for (let y = 0; y < canvas.height; ++y) {
      const row = Math.floor(y / s) * width;
      const gapRow = gap && y % s === s - 1;
      for (let x = 0; x < canvas.width; ++x) {
        const inGap = gapRow || (gap && x % s === s - 1);
        pixels[i++] = inGap ? gridColour : shown.glass[row + Math.floor(x / s)] ? litColour : darkColour;
      }
    }
    context.putImageData(picture, 0, 0);
  }

  // Why the module could not start: a WebAssembly file that cannot be fetched is
  // named, whatever the module's own words for it.
  function startFailed(reason) {
    if (running) {
      fail(reason);
      return;
    }
    fetch(wasmFile, { method: 'HEAD', cache: 'no-store' })
      .then((answer) => fail(answer.ok ? reason : `cannot load ${wasmFile} (HTTP ${answer.status} ${answer.statusText}).`))
      .catch(() => fail(`cannot load ${wasmFile}.`));
  }

  function show(state) {
    shown = state;
    pictures += 1;
    element('screen').textContent = state.screen || '–';
    element('frame').textContent = String(state.frame);
    element('inverse').textContent = state.inverse ? 'on' : 'off';
    state.leds.forEach((lit, i) => element('led' + (i + 1)).classList.toggle('lit', lit));
    draw();
  }

  // A press is held until the firmware has sampled it, however short it was.
  function setButton(name, down) {
    const index = buttonNames.indexOf(name);
    if (index < 0) throw new Error('no button ' + JSON.stringify(name) + ': prev, inverse or next');
    if (!running || failed) return; // nothing takes the press
    module._oled_page_button(index, down ? 1 : 0);
    document.querySelector(`[data-button="${name}"]`).classList.toggle('down', down);
  }

  function press(name) {
    setButton(name, true);
    setButton(name, false);
  }

  // The glass as the viewer saves it: lit pixels white on black, one per pixel.
  function savePng() {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    const picture = context.createImageData(width, height);
    shown.glass.forEach((lit, i) => {
      picture.data.fill(lit ? 255 : 0, 4 * i, 4 * i + 3);
      picture.data[4 * i + 3] = 255;
    });
    context.putImageData(picture, 0, 0);
    canvas.toBlob((blob) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = `oled-${shown.screen}-${shown.frame}.png`;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    }, 'image/png');
  }

  function listen() {
    document.addEventListener('keydown', (event) => {
      const name = keyButtons[event.key];
      if (!name || event.ctrlKey || event.altKey || event.metaKey) return;
      event.preventDefault();
      if (!event.repeat) setButton(name, true);
    });
    document.addEventListener('keyup', (event) => {
      const name = keyButtons[event.key];
      if (!name) return;
      event.preventDefault();
      setButton(name, false);
    });
    for (const button of document.querySelectorAll('[data-button]')) {
      const name = button.dataset.button;
      button.addEventListener('pointerdown', (event) => {
        button.setPointerCapture(event.pointerId);
        setButton(name, true);
      });
      for (const type of ['pointerup', 'pointercancel']) button.addEventListener(type, () => setButton(name, false));
      // Keyboard activation of a focused button (Enter) acts as a tap.
      button.addEventListener('click', (event) => {
        if (event.detail === 0) press(name);
      });
    }
    // A key let go while the page had no focus would stay down.
    window.addEventListener('blur', () => buttonNames.forEach((name) => setButton(name, false)));
    element('save').addEventListener('click', savePng);
    window.addEventListener('resize', draw);
  }

  function start() {
    draw();
    if (failed) return;
    if (typeof WebAssembly !== 'object') {
      fail('this browser has no WebAssembly.');
      return;
    }
    if (typeof createOledDemo !== 'function') {
      fail('oled-web.js did not load.');
      return;
    }
    if (location.protocol === 'file:') {
      fail('the page must be served over HTTP, not opened as a file (scripts/web serves it).');
      return;
    }
    listen();
    // The object given becomes the module: its exports appear on it as it starts.
    module = {
      onShow: show,
      onAbort: (what) => startFailed(String(what)),
      printErr: (text) => console.error(text),
    };
    createOledDemo(module)
      .then(() => {
        running = true;
      })
      .catch((error) => startFailed(String(error && error.message ? error.message : error)));
  }

  // screen(): null until the first frame of the loop is drawn; glass(): null until the
  // board has shown one (a page that cannot start has no glass).
  window.oled = {
    screen: () => shown.screen || null,
    glass: () =>
      pictures === 0
        ? null
        : Array.from({ length: height }, (_, y) => Array.from(shown.glass.subarray(y * width, (y + 1) * width))),
    press,
    frame: () => shown.frame,
    inverse: () => shown.inverse,
    leds: () => shown.leds.slice(),
  };

  return { start, fail };
})();

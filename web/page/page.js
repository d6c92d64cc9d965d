// The workbench in the page: an 80 x 25 terminal (xterm.js, pictures by its
// image addon) joined to the server's session over a WebSocket.
'use strict';

(function () {
  const COLS = 80, ROWS = 25;
  // What the page sends: the first byte says what follows (as the server reads it).
  const INPUT = 0, RESIZE = 1;
  // The VGA palette in the terminal's order (black, red, green, yellow, blue,
  // magenta, cyan, white, then the bright ones): PC brown is ANSI yellow.
  const VGA_THEME = {
    background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa', cursorAccent: '#000000',
    selectionBackground: '#5555ff80',
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
    blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
    brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
    brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
  };
  // Keys the browser keeps (reload, full screen, its tools, closing or opening tabs): buttons send them.
  const KEYS = {
    F1: '\x1bOP', F2: '\x1bOQ', F3: '\x1bOR', F4: '\x1bOS', F5: '\x1b[15~', F6: '\x1b[17~',
    F7: '\x1b[18~', F8: '\x1b[19~', F9: '\x1b[20~', F10: '\x1b[21~', F11: '\x1b[23~', F12: '\x1b[24~',
    Esc: '\x1b', CtrlW: '\x17', CtrlN: '\x0e', CtrlT: '\x14', CtrlC: '\x03',
  };
  const FONT = '"DejaVu Sans Mono", "Liberation Mono", monospace';

  const screen = document.getElementById('screen');
  const status = document.getElementById('status');
  const pictureLink = document.getElementById('picture');
  // The page lies at /TOKEN/: everything else of the session is beside it.
  const base = location.pathname.replace(/[^/]*$/, '');
  const encoder = new TextEncoder();

  const term = new Terminal({
    cols: COLS, rows: ROWS, fontFamily: FONT, fontSize: 16, theme: VGA_THEME,
    scrollback: 0, allowProposedApi: true, cursorBlink: false, customGlyphs: true,
    drawBoldTextInBrightColors: false, minimumContrastRatio: 1, macOptionClickForcesSelection: true,
  });
  const fit = new FitAddon.FitAddon();
  term.loadAddon(fit);
  term.loadAddon(new ImageAddon.ImageAddon({ sixelSupport: true, enableSizeReports: true }));
  term.open(screen);
  keepUnchangedRows(screen.querySelector('.xterm-rows'));

  let ws = null, retry = 0, stopped = false, retryTimer = null;
  let received = 0;  // the terminal's bytes so far (for the benchmark)

  // ---- Rows drawn again only when they change ----
  // A picture update marks every row it covers for drawing, and the terminal
  // then builds each of them anew though their text is as it was: the
  // browser lays out, paints and rasters the whole width of those rows for
  // nothing, which was most of a cursor step's frame in the graph window.
  // A row whose new content equals the shown one keeps its elements.
  function keepUnchangedRows(rows) {
    if (!rows) return;
    const replace = Element.prototype.replaceChildren;
    function keep(row) {
      if (row.replaceChildren !== replace) return;
      row.replaceChildren = function (...nodes) {
        const shown = this.childNodes;
        if (shown.length === nodes.length && nodes.every((n, i) => n.isEqualNode(shown[i]))) return;
        replace.apply(this, nodes);
      };
    }
    for (const row of rows.children) keep(row);
    // Rows are added when the terminal grows.
    new MutationObserver(() => { for (const row of rows.children) keep(row); }).observe(rows, { childList: true });
  }

  // ---- Cells of whole pixels ----
  // The terminal measures its cells in fractions of a pixel but reports whole
  // ones, and the workbench places picture updates by the report; so the font
  // size is chosen to make the cell whole, on this screen's pixel ratio too.
  function cellNow() {
    const d = term._core._renderService.dimensions;
    return { w: d.css.cell.width, h: d.css.cell.height, dw: d.device.cell.width, dh: d.device.cell.height };
  }
  function whole(v) { return Math.abs(v - Math.round(v)) < 1e-6; }
  function charWidth(size) {
    term.options.fontSize = size;
    return term._core._charSizeService.width;
  }
  // A font size whose cell is `width` pixels wide, or none. The characters'
  // own width grows with the size in small steps and seldom lands on a whole
  // pixel; the terminal puts each character in a cell of its row's width
  // over the columns, so a character within 1/160 of a pixel of `width` (half
  // a pixel over 80 columns) makes whole cells.
  function sizeForWidth(width) {
    let low = 1, high = 200;
    for (let i = 0; i < 40 && high - low > 1e-4; i++) {
      const mid = (low + high) / 2;
      if (charWidth(mid) < width - 1 / 160) low = mid;
      else high = mid;
    }
    charWidth(high);
    return cellIsWhole() && Math.round(cellNow().w) === width ? high : null;
  }
  function cellIsWhole() {
    const c = cellNow();
    return whole(c.w) && whole(c.h);
  }
  let chosenFor = null;
  function chooseFont() {
    const key = [screen.clientWidth, screen.clientHeight, window.devicePixelRatio].join('x');
    if (key === chosenFor) return;
    chosenFor = key;
    const room = { w: screen.clientWidth, h: screen.clientHeight };
    let best = null;
    for (let w = Math.min(40, Math.floor(room.w / COLS)); w >= 6; w--) {
      const size = sizeForWidth(w);
      if (size === null) continue;
      best = size;
      if (cellNow().h * ROWS <= room.h) break;
    }
    if (best !== null) term.options.fontSize = best;
    term.resize(COLS, ROWS);
    sendSize();
  }
  function sendSize() {
    const c = cellNow();
    const b = new Uint8Array(9);
    const v = [COLS, ROWS, Math.round(c.w * COLS), Math.round(c.h * ROWS)];
    b[0] = RESIZE;
    v.forEach((n, i) => { b[1 + 2 * i] = (n >> 8) & 255; b[2 + 2 * i] = n & 255; });
    send(b);
  }
  window.addEventListener('resize', chooseFont);
  // A move to a screen of another pixel ratio.
  (function watchRatio() {
    matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener('change', () => {
      chooseFont();
      watchRatio();
    }, { once: true });
  })();

  // ---- The connection ----
  function send(bytes) {
    if (ws && ws.readyState === WebSocket.OPEN) ws.send(bytes);
  }
  function sendInput(text) {
    const body = typeof text === 'string' ? encoder.encode(text) : text;
    const b = new Uint8Array(body.length + 1);
    b[0] = INPUT;
    b.set(body, 1);
    send(b);
  }
  function say(text, kind, button) {
    status.textContent = text;
    status.className = kind || '';
    status.hidden = !text;
    if (button) {
      const b = document.createElement('button');
      b.textContent = button.label;
      b.onclick = button.action;
      status.appendChild(b);
    }
  }
  function connect() {
    clearTimeout(retryTimer);
    stopped = false;
    const c = cellNow();
    const q = `cols=${COLS}&rows=${ROWS}&w=${Math.round(c.w * COLS)}&h=${Math.round(c.h * ROWS)}`;
    const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
    const socket = new WebSocket(`${scheme}//${location.host}${base}session?${q}`);
    socket.binaryType = 'arraybuffer';
    ws = socket;
    socket.onopen = () => {
      retry = 0;
      say('');
      sendSize();
      term.focus();
    };
    socket.onmessage = (m) => {
      if (typeof m.data !== 'string') {
        received += m.data.byteLength;
        term.write(new Uint8Array(m.data));
        return;
      }
      notice(m.data);
    };
    socket.onclose = () => {
      if (ws !== socket) return;
      ws = null;
      if (stopped) return;
      // On a lab server a login that has ended (401) goes back to the login page.
      fetch(`${base}session`, { credentials: 'same-origin' }).then((r) => {
        if (r.status === 401) location.replace(`${base}?ended`);
      }, () => {});
      // Gone without a word: the network or the server; the session waits on the server.
      retry++;
      const wait = Math.min(1000 * retry, 10000);
      say(`Connection lost: reconnecting (try ${retry})…`, '', { label: 'Now', action: connect });
      retryTimer = setTimeout(connect, wait);
    };
  }
  function notice(line) {
    if (line === 'taken') {
      stopped = true;
      say('This workbench is now open in another tab or window.', 'info', { label: 'Take it back here', action: connect });
    } else if (line.startsWith('ended')) {
      stopped = true;
      const why = line.slice(6);
      const text = why === 'hung up' ? 'The workbench was ended: no browser came back in time (an unsaved edit is kept as #signal.inc beside config.tps).'
        : why === 'exit 0' ? 'The workbench has ended.' : `The workbench has ended (${why}).`;
      say(text, 'info', { label: 'Start again', action: () => { term.reset(); connect(); } });
    } else if (line.startsWith('picture ')) {
      const name = line.slice(8);
      pictureLink.href = `${base}pictures/${encodeURIComponent(name)}`;
      pictureLink.download = name;
      pictureLink.textContent = `Download picture ${name}`;
      pictureLink.hidden = false;
    }
  }

  // ---- Keys, buttons, copy and paste ----
  term.onData((d) => sendInput(d));
  term.onBinary((d) => sendInput(Uint8Array.from(d, (ch) => ch.charCodeAt(0) & 255)));
  term.attachCustomKeyEventHandler((e) => {
    if (e.type === 'keydown' && e.ctrlKey && e.shiftKey && (e.code === 'KeyC' || e.code === 'KeyV')) {
      e.preventDefault();
      if (e.code === 'KeyC') copySelection();
      else pasteClipboard();
      return false;
    }
    return true;
  });
  for (const b of document.querySelectorAll('#keys button[data-key]')) {
    b.addEventListener('click', () => { sendInput(KEYS[b.dataset.key]); term.focus(); });
  }
  function copySelection() {
    const text = term.getSelection();
    if (!text) return;
    if (navigator.clipboard && window.isSecureContext) navigator.clipboard.writeText(text);
    else {
      const t = document.createElement('textarea');
      t.value = text;
      document.body.appendChild(t);
      t.select();
      document.execCommand('copy');
      t.remove();
    }
    term.focus();
  }
  function pasteClipboard() {
    if (navigator.clipboard && navigator.clipboard.readText) {
      navigator.clipboard.readText().then((text) => { term.paste(text); term.focus(); }, () => {
        say('The browser did not let the page read the clipboard: use Ctrl+V.', 'info');
      });
    }
  }
  document.getElementById('copy').addEventListener('click', copySelection);
  document.getElementById('paste').addEventListener('click', pasteClipboard);

  // On a lab server: who is logged in, and the way out.
  fetch(`${base}whoami`, { credentials: 'same-origin' }).then((r) => (r.ok ? r.text() : null)).then((who) => {
    if (!who) return;
    const out = document.getElementById('logout');
    out.textContent = `Log out ${who}`;
    out.hidden = false;
    out.addEventListener('click', () => {
      stopped = true;
      fetch(`${base}logout`, { method: 'POST', credentials: 'same-origin' })
        .finally(() => location.replace(`${base}?out`));
    });
  }, () => {});

  // For the tests and the benchmark: the terminal, unchanged.
  window.qv5 = { term, cell: cellNow, sendInput, received: () => received };

  document.fonts.ready.then(() => {
    chooseFont();
    connect();
  });
})();

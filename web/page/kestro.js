// kestro-web's page: the stations' tiles grouped by menu, the list (sorted and filtered by the
// server, as kestro-watch's list is), and the full view of one station drawn at the PC's own
// resolution: text screens cell by cell with the VGA font the server sends, graphics screens
// pixel by pixel. Everything comes over one WebSocket (/feed); the page says which screens it
// shows, and the server sends only what changed. Control (take, keys, give back, reboot, and
// the station commands: message, lock, unlock, power off, wake) goes over the same socket, for
// accounts that may control.
"use strict";

const kestro = {
  socket: null,
  stations: [],        // {name, group, address}
  status: [],          // the last status message of each, with the time it came
  screens: [],         // {mode, kind, w, h, cx, cy, bytes: Uint8Array}
  tiles: [],           // {element, canvas, words, ...} by station
  visible: new Set(),  // stations whose tiles are in view
  font: null,          // {w, h, rowBytes, bits: Uint8Array}
  palette: [],
  mono: [],
  view: "tiles",
  full: null,          // the station in the full view
  selected: 0,
  marked: new Set(),
  mayControl: false,
  control: false,
  order: {by: "name", descending: false, filter: ""},
  listIds: [],
  wantTimer: null,
  received: 0,         // bytes of messages, for the benchmark's figures
  onScreen: null,      // called with the station's number after each screen message
};

const $ = (id) => document.getElementById(id);

function fromBase64(text) {
  const raw = atob(text);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; ++i) out[i] = raw.charCodeAt(i);
  return out;
}

function send(message) {
  if (kestro.socket && kestro.socket.readyState === WebSocket.OPEN) kestro.socket.send(JSON.stringify(message));
}

function say(text) {
  const m = $("message");
  m.textContent = text;
  m.hidden = !text;
  clearTimeout(say.timer);
  if (text) say.timer = setTimeout(() => { m.hidden = true; }, 8000);
}

// --- drawing a screen ---------------------------------------------------------------------

function screenSize(s) {
  if (s.kind === "graphics") return [s.w, s.h];
  const f = kestro.font || {w: 8, h: 16};
  return [s.w * f.w * (s.w === 40 ? 2 : 1), s.h * f.h];
}

// Draws cells [first, last) of a text screen into `image` (RGBA).
function drawCells(s, image, first, last) {
  const f = kestro.font;
  const scale = s.w === 40 ? 2 : 1;
  const cellW = f.w * scale, width = image.width;
  const px = image.data;
  const mono = s.kind === "mono";
  for (let cell = first; cell < last; ++cell) {
    const ch = s.bytes[2 * cell], attribute = s.bytes[2 * cell + 1];
    let fg = attribute & 0x0f, bg = (attribute >> 4) & 0x07, underline = false, visible = true;
    if (mono) {
      const look = kestro.mono[attribute];
      fg = look[0]; bg = look[1]; underline = look[2] === 1; visible = look[3] === 1;
    }
    const fore = kestro.palette[fg], back = kestro.palette[bg];
    const row = Math.floor(cell / s.w), col = cell % s.w;
    for (let y = 0; y < f.h; ++y) {
      const line = underline && y === f.h - 1;
      const bits = (ch * f.h + y) * f.rowBytes;
      let p = 4 * ((row * f.h + y) * width + col * cellW);
      for (let x = 0; x < cellW; ++x, p += 4) {
        const gx = Math.floor(x / scale);
        const on = visible && (line || ((f.bits[bits + (gx >> 3)] >> (7 - (gx & 7))) & 1));
        const c = on ? fore : back;
        px[p] = c[0]; px[p + 1] = c[1]; px[p + 2] = c[2]; px[p + 3] = 255;
      }
    }
  }
}

function drawGraphics(s, image) {
  const px = image.data, white = kestro.palette[15], black = kestro.palette[0];
  let p = 0;
  for (let y = 0; y < s.h; ++y) {
    for (let x = 0; x < s.w; ++x, p += 4) {
      const c = (s.bytes[y * 80 + (x >> 3)] >> (7 - (x & 7))) & 1 ? white : black;
      px[p] = c[0]; px[p + 1] = c[1]; px[p + 2] = c[2]; px[p + 3] = 255;
    }
  }
}

// Draws station `i`'s screen into `canvas`: the cells that `changed` names (byte offsets and
// lengths), or all of it.
function paint(canvas, i, changed) {
  const s = kestro.screens[i];
  if (!s || s.kind === "blank") return;
  const [w, h] = screenSize(s);
  let whole = !changed;
  if (canvas.width !== w || canvas.height !== h || !canvas.image) {
    canvas.width = w; canvas.height = h;
    canvas.image = canvas.getContext("2d").createImageData(w, h);
    whole = true;
  }
  if (s.kind === "graphics") {
    drawGraphics(s, canvas.image);
  } else if (!kestro.font) {
    return;
  } else if (whole) {
    drawCells(s, canvas.image, 0, s.w * s.h);
  } else {
    for (const [at, length] of changed) {
      drawCells(s, canvas.image, Math.floor(at / 2), Math.min(s.w * s.h, Math.ceil((at + length) / 2)));
    }
  }
  canvas.getContext("2d").putImageData(canvas.image, 0, 0);
}

function placeCursor() {
  const cursor = $("cursor"), s = kestro.full === null ? null : kestro.screens[kestro.full];
  if (!s || s.kind === "graphics" || s.kind === "blank" || !kestro.font || s.cx >= s.w || s.cy >= s.h) {
    cursor.hidden = true;
    return;
  }
  const cellW = kestro.font.w * (s.w === 40 ? 2 : 1);
  cursor.hidden = false;
  cursor.style.left = (s.cx * cellW) + "px";
  cursor.style.top = ((s.cy + 1) * kestro.font.h - 2) + "px";
  cursor.style.width = cellW + "px";
}

// --- what comes from the server --------------------------------------------------------------

function takeHello(m) {
  kestro.stations = m.stations;
  kestro.status = m.stations.map(() => null);
  kestro.screens = m.stations.map(() => null);
  kestro.mayControl = m.may_control;
  kestro.control = m.control;
  kestro.palette = m.colours.palette;
  kestro.mono = m.colours.mono;
  if (m.font) {
    kestro.font = {w: m.font.w, h: m.font.h, rowBytes: Math.ceil(m.font.w / 8), bits: fromBase64(m.font.glyphs)};
  }
  $("account").textContent = m.account + (m.may_control ? " (may control)" : " (view only)");
  buildTiles();
  sendOrder();
  if (kestro.full !== null) openFull(kestro.full);
}

function takeScreen(m) {
  const before = kestro.screens[m.i];
  let s;
  let changed = null;
  if (m.bytes !== undefined) {
    s = {mode: m.mode, kind: m.kind, w: m.w, h: m.h, cx: m.cx, cy: m.cy, bytes: fromBase64(m.bytes)};
  } else {
    if (!before) return;  // runs with nothing to apply them to: the next whole page mends it
    s = before;
    Object.assign(s, {mode: m.mode, kind: m.kind, w: m.w, h: m.h, cx: m.cx, cy: m.cy});
    changed = [];
    for (const [at, text] of m.runs) {
      const bytes = fromBase64(text);
      s.bytes.set(bytes, at);
      changed.push([at, bytes.length]);
    }
  }
  kestro.screens[m.i] = s;
  const tile = kestro.tiles[m.i];
  if (tile && kestro.visible.has(m.i)) paint(tile.canvas, m.i, changed);
  if (kestro.full === m.i) {
    paint($("full-screen"), m.i, changed);
    placeCursor();
  }
  if (kestro.onScreen) kestro.onScreen(m.i);
}

function stateWords(st, now) {
  if (!st) return "asking";
  if (st.kind === "silent") return "silent " + (st.silent_for + Math.floor((now - st.at) / 1000)) + " s";
  return st.state;
}

function showStatus(i) {
  const st = kestro.status[i], tile = kestro.tiles[i];
  const now = Date.now();
  if (tile) {
    tile.state.textContent = stateWords(st, now);
    tile.element.dataset.state = st ? st.kind : "waiting";
    tile.mode.textContent = st ? st.mode : "-";
    tile.rtt.textContent = st ? st.rtt : "-";
    tile.control.textContent = (st && st.control) || "";
    tile.element.classList.toggle("in-control", !!(st && st.in_control));
  }
  if (kestro.full === i) showFullStatus();
}

function takeNews(m) {
  const now = Date.now();
  for (const st of m.status || []) {
    st.at = now;
    kestro.status[st.i] = st;
    showStatus(st.i);
  }
  for (const s of m.screens || []) takeScreen(s);
  if (m.order) {
    kestro.listIds = m.order;
    if (kestro.view === "list") drawList();
  } else if (kestro.view === "list" && m.status) {
    drawList();
  }
}

function connect() {
  const scheme = location.protocol === "https:" ? "wss://" : "ws://";
  const socket = new WebSocket(scheme + location.host + "/feed");
  kestro.socket = socket;
  socket.onopen = () => {
    $("connection").textContent = "live";
    send({t: "hello"});
  };
  socket.onmessage = (event) => {
    kestro.received += event.data.length;
    const m = JSON.parse(event.data);
    if (m.t === "hello") takeHello(m);
    else if (m.t === "news") takeNews(m);
    else if (m.t === "say") say(m.text);
  };
  socket.onclose = (event) => {
    $("connection").textContent = "disconnected" + (event.reason ? ": " + event.reason : "");
    document.body.classList.add("disconnected");
    // A refused feed (logged out, server restarted) goes back to the login page.
    setTimeout(() => location.reload(), 3000);
  };
}

// --- the tiles -------------------------------------------------------------------------------

function buildTiles() {
  const view = $("tiles-view");
  view.textContent = "";
  kestro.tiles = [];
  const observer = new IntersectionObserver((entries) => {
    for (const e of entries) {
      const i = Number(e.target.dataset.station);
      if (e.isIntersecting) {
        kestro.visible.add(i);
        if (kestro.screens[i]) paint(kestro.tiles[i].canvas, i, null);
      } else {
        kestro.visible.delete(i);
      }
    }
    sendWants();
  });
  let group = null, grid = null;
  kestro.stations.forEach((s, i) => {
    if (s.group !== group || !grid) {
      group = s.group;
      const heading = document.createElement("h2");
      heading.textContent = group;
      grid = document.createElement("div");
      grid.className = "tile-grid";
      view.append(heading, grid);
    }
    const element = document.createElement("div");
    element.className = "tile";
    element.tabIndex = 0;
    element.dataset.station = i;
    element.dataset.state = "waiting";
    const title = document.createElement("div");
    title.className = "tile-title";
    const name = document.createElement("span");
    name.className = "tile-name";
    name.textContent = s.name;
    title.append(name);
    if (kestro.mayControl) {
      const mark = document.createElement("input");
      mark.type = "checkbox";
      mark.className = "mark";
      mark.title = "mark";
      mark.addEventListener("click", (e) => { e.stopPropagation(); toggleMark(i, mark.checked); });
      title.append(mark);
    }
    const canvas = document.createElement("canvas");
    canvas.width = 640; canvas.height = 400;
    const facts = document.createElement("div");
    facts.className = "tile-facts";
    const state = document.createElement("span"), mode = document.createElement("span");
    const rtt = document.createElement("span"), control = document.createElement("span");
    state.className = "state"; control.className = "control-words";
    facts.append(state, mode, rtt, control);
    element.append(title, canvas, facts);
    element.addEventListener("click", () => select(i));
    element.addEventListener("dblclick", () => openFull(i));
    grid.append(element);
    kestro.tiles[i] = {element, canvas, state, mode, rtt, control};
    observer.observe(element);
    showStatus(i);
  });
  select(Math.min(kestro.selected, kestro.stations.length - 1));
}

function select(i) {
  if (i < 0 || i >= kestro.tiles.length) return;
  kestro.tiles[kestro.selected]?.element.classList.remove("selected");
  kestro.selected = i;
  const t = kestro.tiles[i].element;
  t.classList.add("selected");
  if (kestro.view === "tiles") t.focus({preventScroll: false});
}

function toggleMark(i, on) {
  if (on) kestro.marked.add(i);
  else kestro.marked.delete(i);
  kestro.tiles[i].element.classList.toggle("marked", on);
  const box = kestro.tiles[i].element.querySelector(".mark");
  if (box) box.checked = on;
  $("mark-count").textContent = kestro.marked.size;
  $("marks").hidden = kestro.marked.size === 0;
}

function sendWants() {
  clearTimeout(kestro.wantTimer);
  kestro.wantTimer = setTimeout(() => {
    const tiles = kestro.view === "tiles" ? [...kestro.visible] : [];
    send({t: "want", tiles, full: kestro.full});
  }, 50);
}

// --- the list --------------------------------------------------------------------------------

function sendOrder() {
  send({t: "order", by: kestro.order.by, descending: kestro.order.descending, filter: kestro.order.filter});
}

function drawList() {
  const body = $("station-table").tBodies[0];
  const now = Date.now();
  const rows = [];
  for (const i of kestro.listIds) {
    const s = kestro.stations[i], st = kestro.status[i];
    const row = document.createElement("tr");
    row.dataset.station = i;
    row.dataset.state = st ? st.kind : "waiting";
    const ago = st && st.ago >= 0 ? (st.ago + Math.floor((now - st.at) / 1000)) + " s ago" : "never";
    for (const text of [s.name, s.group, s.address, stateWords(st, now), st ? st.mode : "-", st ? st.rtt : "-", ago]) {
      const cell = document.createElement("td");
      cell.textContent = text;
      row.append(cell);
    }
    row.addEventListener("click", () => openFull(i));
    rows.push(row);
  }
  body.replaceChildren(...rows);
  for (const th of document.querySelectorAll("#station-table th")) {
    th.classList.toggle("sorted", th.dataset.by === kestro.order.by);
    th.classList.toggle("descending", th.dataset.by === kestro.order.by && kestro.order.descending);
  }
}

// --- the views -------------------------------------------------------------------------------

function show(view) {
  kestro.view = view;
  $("tiles-view").hidden = view !== "tiles";
  $("list-view").hidden = view !== "list";
  $("full-view").hidden = view !== "full";
  $("show-tiles").classList.toggle("chosen", view === "tiles");
  $("show-list").classList.toggle("chosen", view === "list");
  if (view !== "full") kestro.full = null;
  if (view === "list") drawList();
  sendWants();
}

function openFull(i) {
  if (kestro.full !== null && kestro.full !== i) giveBack();
  kestro.back = kestro.view === "full" ? kestro.back : kestro.view;
  kestro.full = i;
  show("full");
  kestro.full = i;
  const s = kestro.stations[i];
  $("full-name").textContent = s.name + "  " + s.address;
  $("save-png").href = "/screen.png?station=" + i;
  $("take-control").hidden = !kestro.mayControl;
  $("reboot-one").hidden = !kestro.mayControl;
  const canvas = $("full-screen");
  canvas.image = null;
  canvas.getContext("2d").clearRect(0, 0, canvas.width, canvas.height);
  if (kestro.screens[i]) paint(canvas, i, null);
  placeCursor();
  showFullStatus();
  sendWants();
}

function inControl() {
  const st = kestro.full === null ? null : kestro.status[kestro.full];
  return !!(st && st.in_control);
}

function showFullStatus() {
  const i = kestro.full, st = kestro.status[i];
  $("full-state").textContent = stateWords(st, Date.now());
  $("full-state").dataset.state = st ? st.kind : "waiting";
  $("full-mode").textContent = st ? st.mode + "  " + st.rtt : "";
  $("full-control").textContent = (st && st.control) || "";
  const on = inControl();
  $("in-control-bar").hidden = !on;
  $("full-view").classList.toggle("in-control", on);
  $("take-control").textContent = on ? "Give back control" : "Take control";
}

function closeFull() {
  giveBack();
  show(kestro.back || "tiles");
}

function giveBack() {
  if (kestro.full !== null && inControl()) send({t: "give", i: kestro.full});
}

function toggleControl() {
  if (kestro.full === null) return;
  if (!kestro.mayControl) {
    say("This account may watch only.");
    return;
  }
  send({t: inControl() ? "give" : "take", i: kestro.full});
}

function reboot(stations) {
  if (stations.length === 0) return;
  const names = stations.length === 1 ? kestro.stations[stations[0]].name : stations.length + " stations";
  if (!confirm("Reboot " + names + "?")) return;
  send({t: "reboot", i: stations});
}

// The station commands (inside each station's session; wake by a magic packet): one question
// naming how many, then each station's answer comes back as a message.
const commandQuestions = {lock: "Lock", unlock: "Unlock", poweroff: "Switch off", wake: "Wake"};
function command(c, stations) {
  if (stations.length === 0) return;
  const names = stations.length === 1 ? kestro.stations[stations[0]].name : stations.length + " stations";
  let text = "";
  if (c === "message") {
    const typed = prompt("Message to " + names + " (empty: withdraw the message shown)", "");
    if (typed === null) return;
    text = typed;
  } else if (!confirm(commandQuestions[c] + " " + names + "?")) {
    return;
  }
  send({t: "command", c, i: stations, text});
}

function markedOrSelected() { return kestro.marked.size ? [...kestro.marked] : [kestro.selected]; }

// A key of the browser as the terminal library names it (the server turns it into the PC's
// scan code and character).
const keyNames = {
  ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right", PageUp: "PageUp",
  PageDown: "PageDown", Home: "Home", End: "End", Insert: "Insert", Delete: "Delete", Enter: "Enter",
  Backspace: "Backspace", Tab: "Tab", Escape: "Escape",
};

function keyFor(e) {
  const mods = (e.shiftKey ? 1 : 0) | (e.altKey ? 2 : 0) | (e.ctrlKey ? 4 : 0);
  if (keyNames[e.key]) return {name: keyNames[e.key], text: false, mods};
  if (/^F([1-9]|1[0-2])$/.test(e.key)) return {name: e.key, text: false, mods};
  if ([...e.key].length !== 1) return null;
  if (e.ctrlKey || e.altKey) return {name: e.key.toLowerCase(), text: false, mods: mods & ~1};
  return {name: e.key, text: true, mods: 0};
}

let pendingKeys = [];
function typeKey(e) {
  const k = keyFor(e);
  if (!k) return;
  pendingKeys.push(k);
  // Keys of one task go together; the first at once.
  if (pendingKeys.length === 1) {
    queueMicrotask(() => {
      send({t: "keys", i: kestro.full, keys: pendingKeys});
      pendingKeys = [];
    });
  }
}

function onKey(e) {
  if (kestro.view === "full") {
    if (e.ctrlKey && (e.key === "]" || e.code === "BracketRight")) {
      toggleControl();
      e.preventDefault();
      return;
    }
    if (inControl()) {
      typeKey(e);
      e.preventDefault();
      return;
    }
    if (e.key === "Escape" || e.key === "q") closeFull();
    else if (e.key === "s") $("save-png").click();
    return;
  }
  if (kestro.view === "list") {
    if (e.target === $("filter")) {
      if (e.key === "Escape") { $("filter").value = ""; filterChanged(); }
      return;
    }
    if (e.key === "Escape" || e.key === "Tab") { show("tiles"); e.preventDefault(); }
    return;
  }
  const n = kestro.stations.length;
  if (n === 0) return;
  const across = Math.max(1, Math.round($("tiles-view").querySelector(".tile-grid").clientWidth /
    kestro.tiles[0].element.offsetWidth));
  const moves = {ArrowLeft: -1, ArrowRight: 1, ArrowUp: -across, ArrowDown: across, Home: -n, End: n};
  if (moves[e.key] !== undefined) {
    select(Math.max(0, Math.min(n - 1, kestro.selected + moves[e.key])));
    e.preventDefault();
  } else if (e.key === "Enter") {
    openFull(kestro.selected);
  } else if (e.key === "l" || e.key === "Tab") {
    show("list");
    e.preventDefault();
  } else if (e.key === "m" && kestro.mayControl) {
    toggleMark(kestro.selected, !kestro.marked.has(kestro.selected));
  } else if (e.key === "R" && kestro.mayControl) {
    reboot(markedOrSelected());
  } else if (kestro.mayControl && {M: "message", L: "lock", U: "unlock", P: "poweroff", W: "wake"}[e.key]) {
    command({M: "message", L: "lock", U: "unlock", P: "poweroff", W: "wake"}[e.key], markedOrSelected());
  }
}

function filterChanged() {
  kestro.order.filter = $("filter").value;
  sendOrder();
}

function start() {
  $("show-tiles").addEventListener("click", () => show("tiles"));
  $("show-list").addEventListener("click", () => show("list"));
  $("full-back").addEventListener("click", closeFull);
  $("take-control").addEventListener("click", toggleControl);
  $("reboot-one").addEventListener("click", () => reboot([kestro.full]));
  $("reboot-marked").addEventListener("click", () => reboot([...kestro.marked]));
  for (const c of ["message", "lock", "unlock", "poweroff", "wake"])
    $(c + "-marked").addEventListener("click", () => command(c, [...kestro.marked]));
  $("clear-marks").addEventListener("click", () => { for (const i of [...kestro.marked]) toggleMark(i, false); });
  $("filter").addEventListener("input", filterChanged);
  for (const th of document.querySelectorAll("#station-table th")) {
    th.addEventListener("click", () => {
      if (kestro.order.by === th.dataset.by) kestro.order.descending = !kestro.order.descending;
      else kestro.order = {by: th.dataset.by, descending: false, filter: kestro.order.filter};
      sendOrder();
    });
  }
  document.addEventListener("keydown", onKey);
  // "silent 12 s" moves on with the clock.
  setInterval(() => {
    kestro.status.forEach((st, i) => { if (st && st.kind === "silent") showStatus(i); });
    if (kestro.view === "list") drawList();
  }, 1000);
  connect();
}

if (document.getElementById("tiles-view")) start();

"use strict";
// The box, seen slanted from the front, with every sphere drawn and coloured by its speed, the
// piston at its end and one sphere's trail.

// z runs to the right, y up, x into the page (up and to the right).
const TRAIL = 40;        // frames of the highlighted sphere's trail, at most
const TRAIL_STEPS = 400; // and steps
const SLANT = 0.45; // screen length of a unit of depth, per unit of height

// Speeds from sky blue (slow) through pale grey to orange (fast): Okabe and Ito's two hues
// that every common colour-vision deficiency tells apart, bright on the dark box.
const SPEED_COLOURS = [[86, 180, 233], [221, 221, 221], [230, 159, 0]];
const SHADES = 24;
const DEPTH_LAYERS = 64;
const BACKGROUND = 0xff241a14; // the box's background, #141a24, as one little-endian RGBA word

function speedColour(i) {
  const f = i / (SHADES - 1), half = f < 0.5 ? 0 : 1, u = f < 0.5 ? f * 2 : f * 2 - 1;
  const a = SPEED_COLOURS[half], b = SPEED_COLOURS[half + 1];
  return a.map((c, k) => Math.round(c + (b[k] - c) * u));
}

function sprite(rgb, size) {
  const c = document.createElement("canvas");
  c.width = c.height = size;
  const g = c.getContext("2d");
  const [r, gr, b] = rgb;
  const shade = g.createRadialGradient(size * 0.36, size * 0.34, size * 0.04, size / 2, size / 2, size / 2);
  shade.addColorStop(0, `rgb(${Math.min(255, r + 70)}, ${Math.min(255, gr + 70)}, ${Math.min(255, b + 70)})`);
  shade.addColorStop(0.5, `rgb(${r}, ${gr}, ${b})`);
  shade.addColorStop(1, `rgb(${r >> 2}, ${gr >> 2}, ${b >> 2})`);
  g.fillStyle = shade;
  g.beginPath();
  g.arc(size / 2, size / 2, size / 2, 0, 2 * Math.PI);
  g.fill();
  return c;
}

class BoxView {
  constructor(canvas) {
    this.c = canvas;
    this.g = canvas.getContext("2d");
    this.trail = [];
    this.size = 0;
    this.perframe = 1; // steps between two frames: the trail's reach in time
  }

  // The canvas at the screen's own pixels, so that it is sharp at any device pixel ratio.
  fit(box) {
    this.box = box;
    const ratio = window.devicePixelRatio || 1;
    const cssWidth = this.c.clientWidth || 800;
    const cssHeight = Math.max(120, Math.min(cssWidth * ((box.y + SLANT * box.x) / (box.z + SLANT * box.x)) + 24, 420));
    this.c.style.height = `${cssHeight}px`;
    this.c.width = Math.round(cssWidth * ratio);
    this.c.height = Math.round(cssHeight * ratio);
    const margin = 12 * ratio, W = this.c.width, H = this.c.height;
    this.s = Math.min((W - 2 * margin) / (box.z + SLANT * box.x), (H - 2 * margin) / (box.y + SLANT * box.x));
    this.ox = margin;
    this.oy = H - margin;
    this.ratio = ratio;
    this.sprites = null;
  }

  // Sprites drawn once at the spheres' size in device pixels: the browser then copies them
  // without scaling, which is most of the cost of a frame.
  spritesFor(R) {
    const size = Math.max(2, Math.round(2 * R * this.s));
    if (!this.sprites || this.size !== size) {
      this.size = size;
      this.sprites = Array.from({ length: SHADES }, (_, i) => sprite(speedColour(i), size));
      this.spritepixels = this.sprites.map((c) => this.pixellist(c.getContext("2d").getImageData(0, 0, size, size).data, size));
      this.marked = sprite([255, 255, 255], size);
    }
    return this.sprites;
  }

  // A sprite's covered pixels: their offsets in the canvas's pixels from its corner, colour
  // and coverage.
  pixellist(data, size) {
    const W = this.c.width, keep = [];
    for (let r = 0; r < size; ++r) {
      for (let c = 0; c < size; ++c) {
        const k = 4 * (r * size + c);
        if (data[k + 3] > 0) keep.push([r, c, data[k], data[k + 1], data[k + 2], data[k + 3] / 255]);
      }
    }
    const list = { count: keep.length, row: new Int32Array(keep.length), col: new Int32Array(keep.length),
      offset: new Int32Array(keep.length), rgb: new Float32Array(3 * keep.length), alpha: new Float32Array(keep.length) };
    keep.forEach(([r, c, red, green, blue, a], k) => {
      list.row[k] = r; list.col[k] = c; list.offset[k] = 4 * (r * W + c);
      list.rgb[3 * k] = red; list.rgb[3 * k + 1] = green; list.rgb[3 * k + 2] = blue; list.alpha[k] = a;
    });
    return list;
  }

  X(x, z) { return this.ox + (z + SLANT * x) * this.s; }
  Y(x, y) { return this.oy - (y + SLANT * x) * this.s; }

  face(x, length) {
    const b = this.box;
    this.g.strokeRect(this.X(x, 0), this.Y(x, b.y), length * this.s, b.y * this.s);
  }

  edges(length) {
    const g = this.g, b = this.box;
    g.beginPath();
    for (const [y, z] of [[0, 0], [b.y, 0], [0, length], [b.y, length]]) {
      g.moveTo(this.X(0, z), this.Y(0, y));
      g.lineTo(this.X(b.x, z), this.Y(b.x, y));
    }
    g.stroke();
  }

  // The spheres are blended into the canvas's pixels by this code rather than drawn one by one:
  // 2000 drawImage calls cost a software-rendering browser more than the gas's own steps.
  draw(gas, highlight) {
    const g = this.g, b = this.box, length = gas.length(), W = this.c.width, H = this.c.height;
    if (!this.pixels || this.pixels.width !== W || this.pixels.height !== H) {
      this.pixels = new ImageData(W, H);
      this.words = new Uint32Array(this.pixels.data.buffer);
    }
    const px = this.pixels.data;
    this.words.fill(BACKGROUND);
    const [x, y, z] = gas.positions();
    const [vx, vy, vz] = gas.velocities();
    const n = gas.n;
    let squares = 0;
    for (let i = 0; i < n; ++i) squares += vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i];
    const rms2 = squares / n || 1;
    this.spritesFor(gas.R);
    const size = this.size, half = size / 2, last = SHADES - 1;
    // Far spheres first, so that near ones cover them: a counting sort into layers of depth.
    const layers = DEPTH_LAYERS, counts = new Int32Array(layers + 1), layer = new Int32Array(n);
    for (let i = 0; i < n; ++i) {
      layer[i] = Math.min(layers - 1, Math.max(0, Math.floor((1 - x[i] / b.x) * layers)));
      counts[layer[i] + 1] += 1;
    }
    for (let l = 0; l < layers; ++l) counts[l + 1] += counts[l];
    const order = new Int32Array(n);
    for (let i = 0; i < n; ++i) order[counts[layer[i]]++] = i;
    for (let k = 0; k < n; ++k) {
      const i = order[k];
      const v2 = (vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i]) / rms2;
      const shade = Math.min(last, Math.floor((Math.sqrt(v2) / 2) * last));
      const fade = 1 - 0.4 * Math.min(Math.max(x[i] / b.x, 0), 1);
      const left = Math.round(this.X(x[i], z[i]) - half), top = Math.round(this.Y(x[i], y[i]) - half);
      const sp = this.spritepixels[shade], rgb = sp.rgb, alpha = sp.alpha;
      if (left >= 0 && top >= 0 && left + size <= W && top + size <= H) {
        const base = 4 * (top * W + left), offset = sp.offset;
        for (let k = 0; k < sp.count; ++k) {
          const d = base + offset[k], a = alpha[k] * fade;
          px[d] += (rgb[3 * k] - px[d]) * a;
          px[d + 1] += (rgb[3 * k + 1] - px[d + 1]) * a;
          px[d + 2] += (rgb[3 * k + 2] - px[d + 2]) * a;
        }
        continue;
      }
      for (let k = 0; k < sp.count; ++k) { // at the canvas's border: pixel by pixel
        const row = top + sp.row[k], col = left + sp.col[k];
        if (row < 0 || row >= H || col < 0 || col >= W) continue;
        const d = 4 * (row * W + col), a = alpha[k] * fade;
        px[d] += (rgb[3 * k] - px[d]) * a;
        px[d + 1] += (rgb[3 * k + 1] - px[d + 1]) * a;
        px[d + 2] += (rgb[3 * k + 2] - px[d + 2]) * a;
      }
    }
    g.putImageData(this.pixels, 0, 0);
    g.lineWidth = this.ratio;
    g.strokeStyle = "#6b778c";
    this.face(b.x, length);
    this.edges(length);
    if (highlight) this.mark(x[0], y[0], z[0]);
    else this.trail = [];
    g.strokeStyle = "#aab4c4";
    this.face(0, length);
    // the end wall z = length: the piston
    g.lineWidth = 4 * this.ratio;
    g.strokeStyle = "#e69f00";
    g.beginPath();
    g.moveTo(this.X(0, length), this.Y(0, 0));
    g.lineTo(this.X(0, length), this.Y(0, b.y));
    g.lineTo(this.X(b.x, length), this.Y(b.x, b.y));
    g.stroke();
  }

  mark(x, y, z) {
    const g = this.g;
    this.trail.push([this.X(x, z), this.Y(x, y)]);
    // a trail of frames far apart in time would join points the sphere never flew between
    const frames = Math.max(2, Math.min(TRAIL, Math.floor(TRAIL_STEPS / this.perframe)));
    while (this.trail.length > frames) this.trail.shift();
    g.strokeStyle = "#f0e442";
    g.lineWidth = 2 * this.ratio;
    g.beginPath();
    this.trail.forEach(([px, py], k) => (k ? g.lineTo(px, py) : g.moveTo(px, py)));
    g.stroke();
    const [px, py] = this.trail[this.trail.length - 1];
    const half = this.size / 2;
    g.drawImage(this.marked, Math.round(px - half), Math.round(py - half));
    g.beginPath();
    g.arc(px, py, half + 4 * this.ratio, 0, 2 * Math.PI);
    g.stroke();
  }
}

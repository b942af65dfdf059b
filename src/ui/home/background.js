// The home screen's animated background: drifting particles with trails, three slow glows and
// pointer attraction. Once the pointer rests and the drift has died down it stands still.
//
// Why it is drawn the way it is (measured without a GPU, where every frame is composited in
// software across the whole window):
// - Frames come from a timer and motion is time-based, in units of a 60 Hz frame, so speeds,
//   trail length and glow strength stay what they are at 60 Hz while the frame pipeline runs a
//   fifteenth to two fifths as often: FPS_WHILE_POINTING while the pointer moves, and otherwise as
//   many as the fastest particle needs to move no further per frame than DRIFT_STEP_PX, between
//   FPS_STILL and FPS_AT_REST.
// - At rest it draws nothing: once nothing has moved the pointer for POINTING_MS and the drift is
//   below STILL_SPEED (or SETTLE_MS after the last input at the latest, for particles caught at a
//   resting pointer), one settled frame is drawn and no timer is left. Even a few frames a second
//   cost a tenth of a core in software compositing. The next pointer move or window event wakes it.
// - No drawImage per particle: in this engine's software mode every image draw is a round trip
//   to the browser process (600 of them held the page at 8 frames a second). Particles are
//   batched by colour and opacity into a few paths (two rings each, a soft dot), so a frame is
//   one fade, three glows and a few dozen fills.
// - A gradient is shaded anew for every pixel it covers, which made the three glows the costliest
//   part of a frame; each glow is shaded once into an image and drawn through its outline.
// - With prefers-reduced-motion the background stands still: its settled look, drawn once.
// - The canvas is a plain one: a desynchronized canvas keeps the engine's frame pipeline running
//   for as long as it exists, even when nothing is drawn into it.
// - When the page is left its canvases are emptied at once: a page left behind lives on until the
//   next garbage collection, and its buffers with it.

const PARTICLE_COUNT = 600;
const GLOW_COUNT = 3;
const ATTRACT_RADIUS = 100;
const ATTRACT_STEP = 0.2;
const FRAME_MS = 1000 / 60; // the unit the motion constants are given in
// Drift alone reads well at a low rate; the pointer's pull needs more frames while it moves.
const FPS_AT_REST = 10;
const FPS_STILL = 4;
const DRIFT_STEP_PX = 2.4; // the fastest drift at FPS_AT_REST
const FPS_WHILE_POINTING = 24;
const POINTING_MS = 1500;
const STILL_SPEED = 0.02; // px per 60 Hz frame: about a pixel a second
const SETTLE_MS = 8000;
const MAX_STEP = 8; // frames of motion at most per drawn frame, after a stall
const FADE = 0.1; // per 60 Hz frame
const GLOW_ALPHA = 0.1;
const HUE_BUCKETS = 12;
const ALPHA_LEVELS = 5;
const OUTER_ALPHA = 0.35;
const INNER_ALPHA = 0.55;
const INNER_RADIUS = 0.5;
const TAU = Math.PI * 2;

const uniform = (min, max) => min + Math.random() * (max - min);

// At 60 Hz each frame fades by FADE and adds a glow of alpha a on top, which settles at
// a / (FADE + a - FADE * a). A frame that stands for `steps` 60 Hz frames fades by f and needs
// the alpha that settles at the same value.
function glowAlphaFor(a, f) {
  const settled = a / (FADE + a - FADE * a);
  return (settled * f) / (1 - settled * (1 - f));
}

// What a dot of alpha a drawn on every frame that fades by f settles at: the look of a particle
// that has stopped, for the one frame that replaces them all.
function settledAlpha(a, f) {
  return a / (f + a - f * a);
}

export function startBackground(element) {
  const motionQuery = window.matchMedia('(prefers-reduced-motion: reduce)');
  // Nowhere until the pointer is first seen: a pointer at the corner would hold particles there.
  const pointer = { x: -1e6, y: -1e6 };
  const colours = Array.from({ length: HUE_BUCKETS }, (_, i) => `hsl(${(i + 0.5) * (360 / HUE_BUCKETS)}, 100%, 90%)`);
  const bucketCount = HUE_BUCKETS * ALPHA_LEVELS;
  const bucketSize = new Uint16Array(bucketCount);
  const bucketStart = new Uint16Array(bucketCount + 1);
  const order = new Uint16Array(PARTICLE_COUNT);
  const bucketOf = new Uint16Array(PARTICLE_COUNT);
  let lastMove = performance.now(); // the settle clock starts when the screen is shown
  let lastPointing = -Infinity; // the frame rate rises only for real pointer moves
  let still = false; // the settled frame is shown and nothing is scheduled
  let released = false; // the page was left
  let width = 0;
  let height = 0;
  let particles = [];
  let glows = [];
  let timer = 0;
  let lastFrame = 0;
  let fastest = Infinity; // the fastest particle's speed, px per 60 Hz frame
  let dprQuery = null;

  const canvas = element;
  const ctx = canvas.getContext('2d', { alpha: false });

  function create() {
    particles = Array.from({ length: PARTICLE_COUNT }, () => ({
      x: Math.random() * width,
      y: Math.random() * height,
      size: uniform(1, 5),
      vx: uniform(-0.4, 0.4),
      vy: uniform(-0.4, 0.4),
      hue: Math.random() * 360,
      opacity: uniform(0.2, 1),
    }));
    glows = Array.from({ length: GLOW_COUNT }, () => ({
      radius: uniform(50, 150),
      rotation: Math.random() * TAU,
      speed: uniform(-0.0005, 0.0005),
      hue: Math.random() * 360,
      image: null, // shaded for imageSteps (0: settled); steps change seldom once the drift settles
      imageSteps: -1,
    }));
  }

  function glowImage(glow, steps) {
    let image = glow.imageSteps === steps ? glow.image : null;
    if (!image) {
      const f = steps ? 1 - Math.pow(1 - FADE, steps) : 1;
      const dpr = window.devicePixelRatio || 1;
      const side = Math.ceil(2 * glow.radius * dpr);
      image = document.createElement('canvas');
      image.width = side;
      image.height = side;
      const g = image.getContext('2d');
      const fill = g.createRadialGradient(side / 2, side / 2, 0, side / 2, side / 2, glow.radius * dpr);
      // The gradient's alpha falls linearly; the settled look is not linear in it, so match it at a few stops.
      for (let i = 0; i <= 4; i++) {
        const t = i / 4;
        const a = i === 4 ? 0 : glowAlphaFor(GLOW_ALPHA * (1 - t), f);
        fill.addColorStop(t, `hsla(${glow.hue}, 70%, 60%, ${a})`);
      }
      g.fillStyle = fill;
      g.fillRect(0, 0, side, side);
      glow.image = image;
      glow.imageSteps = steps;
    }
    return image;
  }

  function resize() {
    const dpr = window.devicePixelRatio || 1;
    width = document.documentElement.clientWidth;
    height = document.documentElement.clientHeight;
    canvas.width = Math.max(1, Math.round(width * dpr));
    canvas.height = Math.max(1, Math.round(height * dpr));
    canvas.style.width = `${width}px`;
    canvas.style.height = `${height}px`;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.globalAlpha = 1;
    ctx.fillStyle = 'rgb(0, 4, 40)';
    ctx.fillRect(0, 0, width, height);
    create();
    lastMove = performance.now();
    restart();
    if (motionQuery.matches) drawStill();
    watchPixelRatio();
  }

  // A resolution query matches only the current ratio, so it is renewed after every change.
  function watchPixelRatio() {
    if (dprQuery) dprQuery.removeEventListener('change', resize);
    dprQuery = window.matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
    dprQuery.addEventListener('change', resize);
  }

  function move(p, steps, keep) {
    const dx = pointer.x - p.x;
    const dy = pointer.y - p.y;
    const dist = Math.hypot(dx, dy);
    if (dist < ATTRACT_RADIUS && dist > 0) {
      p.vx += (dx / dist) * ATTRACT_STEP * steps;
      p.vy += (dy / dist) * ATTRACT_STEP * steps;
    }
    p.x += p.vx * steps;
    p.y += p.vy * steps;
    if (p.x < 0) p.x = width; else if (p.x > width) p.x = 0;
    if (p.y < 0) p.y = height; else if (p.y > height) p.y = 0;
    p.vx *= keep;
    p.vy *= keep;
    p.hue = (p.hue + 0.1 * steps) % 360;
    return Math.max(Math.abs(p.vx), Math.abs(p.vy));
  }

  // `fade`: draw the dots as they look after many frames of that fade.
  function drawParticles(fade = 1) {
    bucketSize.fill(0);
    for (let i = 0; i < PARTICLE_COUNT; i++) {
      const p = particles[i];
      const level = Math.min(ALPHA_LEVELS - 1, Math.floor(p.opacity * ALPHA_LEVELS));
      const hue = Math.floor(p.hue / (360 / HUE_BUCKETS)) % HUE_BUCKETS;
      const b = hue * ALPHA_LEVELS + level;
      bucketOf[i] = b;
      bucketSize[b]++;
    }
    bucketStart[0] = 0;
    for (let b = 0; b < bucketCount; b++) bucketStart[b + 1] = bucketStart[b] + bucketSize[b];
    bucketSize.fill(0);
    for (let i = 0; i < PARTICLE_COUNT; i++) {
      const b = bucketOf[i];
      order[bucketStart[b] + bucketSize[b]++] = i;
    }
    for (let b = 0; b < bucketCount; b++) {
      const from = bucketStart[b];
      const to = bucketStart[b + 1];
      if (from === to) continue;
      const alpha = ((b % ALPHA_LEVELS) + 0.5) / ALPHA_LEVELS;
      ctx.fillStyle = colours[Math.floor(b / ALPHA_LEVELS)];
      for (const [scale, ring] of RINGS) {
        ctx.globalAlpha = settledAlpha(alpha * ring, fade);
        ctx.beginPath();
        for (let k = from; k < to; k++) {
          const p = particles[order[k]];
          const r = p.size * scale;
          ctx.moveTo(p.x + r, p.y);
          ctx.arc(p.x, p.y, r, 0, TAU);
        }
        ctx.fill();
      }
    }
  }

  // One fade and the glows, for a frame that stands for `steps` 60 Hz frames (0: settled).
  function paintBackdrop(steps) {
    ctx.globalAlpha = steps ? 1 - Math.pow(1 - FADE, steps) : 1;
    ctx.fillStyle = 'rgb(0, 4, 40)';
    ctx.fillRect(0, 0, width, height);

    ctx.globalAlpha = 1;
    const dpr = window.devicePixelRatio || 1;
    const cx = width / 2;
    const cy = height / 2;
    for (const glow of glows) {
      const image = glowImage(glow, steps);
      const side = image.width / dpr;
      ctx.save();
      ctx.beginPath();
      ctx.arc(cx, cy, glow.radius, glow.rotation, glow.rotation + Math.PI * 1.5);
      ctx.closePath();
      ctx.clip();
      // On whole device pixels, so the image is copied rather than resampled.
      ctx.drawImage(image, Math.round((cx - side / 2) * dpr) / dpr, Math.round((cy - side / 2) * dpr) / dpr, side, side);
      ctx.restore();
    }
  }

  // The settled look of particles that do not move: a glow and dot of full strength each.
  function drawStill() {
    paintBackdrop(0);
    drawParticles();
  }

  function draw(now) {
    const steps = lastFrame ? Math.min(MAX_STEP, Math.max(1, Math.round((now - lastFrame) / FRAME_MS))) : 1;
    lastFrame = now;

    paintBackdrop(steps);
    for (const glow of glows) glow.rotation += glow.speed * steps;

    const keep = Math.pow(0.99, steps);
    fastest = 0;
    for (let i = 0; i < PARTICLE_COUNT; i++) fastest = Math.max(fastest, move(particles[i], steps, keep));
    const rest = now - lastMove;
    if (rest >= SETTLE_MS || (rest >= POINTING_MS && fastest < STILL_SPEED)) {
      settle(steps);
      return;
    }
    drawParticles();
    schedule();
  }

  // The last frame's look without its trails, so stopping shows no jump.
  function settle(steps) {
    stopFrames();
    paintBackdrop(0);
    drawParticles(1 - Math.pow(1 - FADE, steps));
    still = true;
    canvas.dataset.motion = 'still';
  }

  // Back from the settled frame at once.
  function wake() {
    lastMove = performance.now();
    if (!still || document.hidden || motionQuery.matches) return;
    still = false;
    canvas.dataset.motion = 'moving';
    schedule(0);
  }

  function frameInterval(now) {
    if (now - lastPointing < POINTING_MS) return 1000 / FPS_WHILE_POINTING;
    const fps = (fastest * (1000 / FRAME_MS)) / DRIFT_STEP_PX;
    return 1000 / Math.min(FPS_AT_REST, Math.max(FPS_STILL, fps));
  }

  // Frames are drawn from a timer, not the display's frame callback: asking for a frame callback
  // keeps the engine's frame pipeline ticking at the display rate for a while after each one.
  function schedule(first) {
    if (timer || still || released || document.hidden || motionQuery.matches) return;
    // After a (re)start the canvas already holds its base colour; the first frame waits one
    // interval, which also leaves the page's first paint to the cards.
    const now = performance.now();
    const wait = lastFrame ? Math.max(0, lastFrame + frameInterval(now) - now) : first ?? frameInterval(now);
    timer = setTimeout(() => {
      timer = 0;
      if (!document.hidden) draw(performance.now());
    }, wait);
  }

  function stopFrames() {
    if (timer) clearTimeout(timer);
    timer = 0;
    lastFrame = 0;
  }

  function restart() {
    stopFrames();
    still = false;
    canvas.dataset.motion = motionQuery.matches ? 'still' : 'moving';
    schedule();
  }

  // The engine also sends a move when the page changes under a pointer that stands still.
  function pointAt(x, y) {
    if (x === pointer.x && y === pointer.y) return;
    pointer.x = x;
    pointer.y = y;
    wake();
    lastPointing = lastMove;
  }

  function onMouseMove(event) {
    pointAt(event.clientX, event.clientY);
  }

  function onTouchMove(event) {
    const touch = event.touches[0];
    if (touch) pointAt(touch.clientX, touch.clientY);
  }

  function onVisibility() {
    if (document.hidden) {
      stopFrames();
    } else {
      wake();
      schedule();
    }
  }

  function onMotionPreference() {
    stopFrames();
    resize();
  }

  // Left for another page: nothing more is drawn and the buffers go now rather than with the
  // document. Back from the back-forward cache, it starts afresh.
  function onPageHide() {
    released = true;
    stopFrames();
    for (const glow of glows) {
      if (glow.image) glow.image.width = glow.image.height = 0;
      glow.image = null;
      glow.imageSteps = -1;
    }
    canvas.width = canvas.height = 0;
  }

  function onPageShow(event) {
    if (!event.persisted || !released) return;
    released = false;
    resize();
  }

  window.addEventListener('resize', resize);
  if (window.visualViewport) window.visualViewport.addEventListener('resize', resize);
  window.addEventListener('mousemove', onMouseMove, { passive: true });
  window.addEventListener('touchmove', onTouchMove, { passive: true });
  document.addEventListener('visibilitychange', onVisibility);
  motionQuery.addEventListener('change', onMotionPreference);
  window.addEventListener('pagehide', onPageHide);
  window.addEventListener('pageshow', onPageShow);
  resize();

  return function stop() {
    stopFrames();
    window.removeEventListener('resize', resize);
    if (window.visualViewport) window.visualViewport.removeEventListener('resize', resize);
    window.removeEventListener('mousemove', onMouseMove);
    window.removeEventListener('touchmove', onTouchMove);
    document.removeEventListener('visibilitychange', onVisibility);
    motionQuery.removeEventListener('change', onMotionPreference);
    window.removeEventListener('pagehide', onPageHide);
    window.removeEventListener('pageshow', onPageShow);
    if (dprQuery) dprQuery.removeEventListener('change', resize);
  };
}

// A soft dot as two rings: the whole disc faint, the inner half brighter.
const RINGS = [[1, OUTER_ALPHA], [INNER_RADIUS, INNER_ALPHA]];

// The home screen's animated background: drifting particles with trails, three slow glows,
// pointer attraction and a twinkle when the pointer rests.
// Particles are drawn from a pre-rendered sprite sheet (one soft dot per hue step), so a frame
// costs one fill, three glow fills and 600 image copies instead of 600 new gradients.

const PARTICLE_COUNT = 600;
const GLOW_COUNT = 3;
const IDLE_AFTER_MS = 5000;
const ATTRACT_RADIUS = 100;
const ATTRACT_STEP = 0.2;
const HUE_STEP = 5;
const SPRITE_HUES = 360 / HUE_STEP;
const SPRITE_SIZE = 32;

const uniform = (min, max) => min + Math.random() * (max - min);

function makeSprites() {
  const sheet = document.createElement('canvas');
  sheet.width = SPRITE_SIZE * SPRITE_HUES;
  sheet.height = SPRITE_SIZE;
  const g = sheet.getContext('2d');
  const r = SPRITE_SIZE / 2;
  for (let i = 0; i < SPRITE_HUES; i++) {
    const hue = i * HUE_STEP;
    const cx = i * SPRITE_SIZE + r;
    const grad = g.createRadialGradient(cx, r, 0, cx, r, r);
    grad.addColorStop(0, `hsla(${hue}, 100%, 90%, 1)`);
    grad.addColorStop(1, `hsla(${hue}, 100%, 90%, 0)`);
    g.fillStyle = grad;
    g.beginPath();
    g.arc(cx, r, r, 0, Math.PI * 2);
    g.fill();
  }
  return sheet;
}

export function startBackground(canvas) {
  const ctx = canvas.getContext('2d', { alpha: false });
  const sprites = makeSprites();
  const pointer = { x: 0, y: 0 };
  let lastMove = performance.now();
  let idle = false;
  let width = 0;
  let height = 0;
  let particles = [];
  let glows = [];
  let frame = 0;
  let dprQuery = null;

  function create() {
    particles = Array.from({ length: PARTICLE_COUNT }, () => ({
      x: Math.random() * width,
      y: Math.random() * height,
      size: uniform(1, 5),
      vx: uniform(-0.4, 0.4),
      vy: uniform(-0.4, 0.4),
      hue: Math.random() * 360,
      opacity: uniform(0.2, 1),
      twinkle: false,
      rate: uniform(0.01, 0.04),
      sine: Math.random() < 0.5,
    }));
    const cx = width / 2;
    const cy = height / 2;
    glows = Array.from({ length: GLOW_COUNT }, () => {
      const radius = uniform(50, 150);
      const hue = Math.random() * 360;
      const fill = ctx.createRadialGradient(cx, cy, 0, cx, cy, radius);
      fill.addColorStop(0, `hsla(${hue}, 70%, 60%, 0.1)`);
      fill.addColorStop(1, `hsla(${hue}, 70%, 60%, 0)`);
      return { radius, rotation: Math.random() * Math.PI * 2, speed: uniform(-0.0005, 0.0005), hue, fill };
    });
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
    ctx.fillStyle = 'rgb(0, 4, 40)';
    ctx.fillRect(0, 0, width, height);
    create();
    restart();
    watchPixelRatio();
  }

  // A resolution query matches only the current ratio, so it is renewed after every change.
  function watchPixelRatio() {
    if (dprQuery) dprQuery.removeEventListener('change', resize);
    dprQuery = window.matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
    dprQuery.addEventListener('change', resize);
  }

  function draw(now) {
    frame = 0;
    ctx.globalAlpha = 1;
    ctx.fillStyle = 'rgba(0, 4, 40, 0.1)';
    ctx.fillRect(0, 0, width, height);

    const cx = width / 2;
    const cy = height / 2;
    for (const glow of glows) {
      ctx.fillStyle = glow.fill;
      ctx.beginPath();
      ctx.arc(cx, cy, glow.radius, glow.rotation, glow.rotation + Math.PI * 1.5);
      ctx.closePath();
      ctx.fill();
      glow.rotation += glow.speed;
    }

    if (now - lastMove > IDLE_AFTER_MS) {
      if (!idle) {
        idle = true;
        for (const p of particles) p.twinkle = Math.random() < 0.3;
      }
    } else {
      idle = false;
    }

    for (const p of particles) {
      const dx = pointer.x - p.x;
      const dy = pointer.y - p.y;
      const dist = Math.hypot(dx, dy);
      if (dist < ATTRACT_RADIUS && dist > 0) {
        p.vx += (dx / dist) * ATTRACT_STEP;
        p.vy += (dy / dist) * ATTRACT_STEP;
      }
      p.x += p.vx;
      p.y += p.vy;
      if (p.x < 0) p.x = width; else if (p.x > width) p.x = 0;
      if (p.y < 0) p.y = height; else if (p.y > height) p.y = 0;
      p.vx *= 0.99;
      p.vy *= 0.99;
      p.hue = (p.hue + 0.1) % 360;

      let alpha = p.opacity;
      if (idle && p.twinkle) alpha *= 0.5 + 0.5 * (p.sine ? Math.sin(now * p.rate) : Math.cos(now * p.rate));
      ctx.globalAlpha = alpha;
      const sx = (Math.floor(p.hue / HUE_STEP) % SPRITE_HUES) * SPRITE_SIZE;
      ctx.drawImage(sprites, sx, 0, SPRITE_SIZE, SPRITE_SIZE, p.x - p.size, p.y - p.size, p.size * 2, p.size * 2);
    }
    schedule();
  }

  function schedule() {
    if (!frame && !document.hidden) frame = requestAnimationFrame(draw);
  }

  function stopFrames() {
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
  }

  function restart() {
    stopFrames();
    schedule();
  }

  function onMouseMove(event) {
    pointer.x = event.clientX;
    pointer.y = event.clientY;
    lastMove = performance.now();
  }

  function onTouchMove(event) {
    const touch = event.touches[0];
    if (!touch) return;
    pointer.x = touch.clientX;
    pointer.y = touch.clientY;
    lastMove = performance.now();
  }

  function onVisibility() {
    if (document.hidden) stopFrames(); else schedule();
  }

  window.addEventListener('resize', resize);
  if (window.visualViewport) window.visualViewport.addEventListener('resize', resize);
  window.addEventListener('mousemove', onMouseMove, { passive: true });
  window.addEventListener('touchmove', onTouchMove, { passive: true });
  document.addEventListener('visibilitychange', onVisibility);
  resize();

  return function stop() {
    stopFrames();
    window.removeEventListener('resize', resize);
    if (window.visualViewport) window.visualViewport.removeEventListener('resize', resize);
    window.removeEventListener('mousemove', onMouseMove);
    window.removeEventListener('touchmove', onTouchMove);
    document.removeEventListener('visibilitychange', onVisibility);
    if (dprQuery) dprQuery.removeEventListener('change', resize);
  };
}

// The page's one way to C++: view models on the page's QWebChannel.
//   subscribe(name, render)      render(state) now and after every change
//   intent(name, method, ...args) call an intent; resolves with its return value
//   on(name, signal, handler)    any other signal (notice, navigate, ...)

function loadChannelScript() {
  if (window.QWebChannel) return Promise.resolve();
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = '/kit/qwebchannel.js';
    script.onload = () => resolve();
    script.onerror = () => reject(new Error('kit/qwebchannel.js did not load'));
    document.head.appendChild(script);
  });
}

let channel = null;

function connect() {
  if (!channel) {
    channel = loadChannelScript().then(() => new Promise((resolve, reject) => {
      const transport = window.qt && window.qt.webChannelTransport;
      if (!transport) {
        reject(new Error('no web channel transport on this page'));
        return;
      }
      new window.QWebChannel(transport, (ch) => resolve(ch.objects));
    }));
  }
  return channel;
}

export async function object(name) {
  const objects = await connect();
  const obj = objects[name];
  if (!obj) throw new Error(`no bridge object "${name}"`);
  return obj;
}

export async function subscribe(name, render) {
  const obj = await object(name);
  obj.stateChanged.connect((state) => render(state));
  render(obj.state);
  return obj;
}

export async function intent(name, method, ...args) {
  const obj = await object(name);
  if (typeof obj[method] !== 'function') throw new Error(`"${name}" has no intent "${method}"`);
  return new Promise((resolve) => obj[method](...args, resolve));
}

export async function on(name, signal, handler) {
  const obj = await object(name);
  if (!obj[signal] || typeof obj[signal].connect !== 'function') {
    throw new Error(`"${name}" has no signal "${signal}"`);
  }
  obj[signal].connect(handler);
}

// Fire-and-forget for DOM event handlers: a failure is logged, never thrown into the page.
export function send(name, method, ...args) {
  intent(name, method, ...args).catch((err) => console.error(err));
}

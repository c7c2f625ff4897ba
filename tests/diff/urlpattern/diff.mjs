// Holds the program's origin patterns against the reference URL Pattern
// implementation over a seeded corpus of caller URLs. Every pattern is read
// the way the program reads it (constructor string, no base URL, then empty
// search and hash and an empty or "/" pathname widened to "*"), and every
// answer must agree; an allow the reference refuses is reported on its own.
//
//   node diff.mjs PROBE
import { spawnSync } from 'node:child_process';
import { URLPattern } from 'urlpattern-polyfill/urlpattern';

const probe = process.argv[2];
if (!probe) {
  console.error('usage: node diff.mjs PROBE');
  process.exit(2);
}

const COMPONENTS = ['protocol', 'username', 'password', 'hostname', 'port', 'pathname', 'search', 'hash'];

// The program's policy patterns with the default build settings, and other
// patterns inside the subset the program compiles.
const PATTERNS = [
  'https://panel.tolvane.example/*',
  'https://www.panel.tolvane.example/*',
  'http://localhost:3000/*',
  'https://panel.tolvane.example',
  'https://panel.tolvane.example/',
  'https://panel.tolvane.example:443/*',
  'http://panel.tolvane.example:443/*',
  'http://localhost/*',
  'http://localhost:0/',
  'http://127.0.0.1:3000/*',
  'https://a-b.c--d.example:8443/*',
];

function referencePattern(text) {
  const parsed = new URLPattern(text);
  const init = {};
  for (const c of COMPONENTS) init[c] = parsed[c];
  if (init.search === '') init.search = '*';
  if (init.hash === '') init.hash = '*';
  if (init.pathname === '' || init.pathname === '/') init.pathname = '*';
  return new URLPattern(init);
}

// mulberry32: small, seeded, the same corpus on every run.
function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const SCHEMES = ['https', 'http', 'HTTPS', 'HtTp', 'wss', 'ws', 'ftp', 'tolvane', 'ipc', 'file', 'blob:https'];
const USERINFO = ['', 'u@', 'u:p@', ':p@', 'user:pa%20ss@', 'a@b@', 'üser@', '@'];
const HOSTS = [
  'panel.tolvane.example', 'PANEL.Tolvane.EXAMPLE', 'www.panel.tolvane.example', 'WWW.panel.tolvane.example',
  'panel.tolvane.example.', 'www.www.panel.tolvane.example', 'wwwpanel.tolvane.example',
  'evil.panel.tolvane.example', 'panel.tolvane.example.evil.example', 'panel.tolvane.exampl',
  'panel.tolvane.example.com', 'panel-tolvane.example', 'xpanel.tolvane.example', 'panel.tolvane',
  'pаnel.tolvane.example', 'panel%2Etolvane.example', 'login.tolvane-auth.example', 'tolvane.localhost',
  'localhost', 'LOCALHOST', 'localhost.', 'localhost.localdomain', 'xlocalhost', '127.0.0.1', '127.1',
  '0x7f.0.0.1', '2130706433', '[::1]', '[0:0::1]', '[::ffff:127.0.0.1]', 'a-b.c--d.example', 'a.example',
];
const PORTS = ['', ':', ':443', ':80', ':3000', ':03000', ':3001', ':300', ':8443', ':0', ':65535', ':21'];
const PATHS = ['', '/', '/panel', '/panel/', '/a/b/../c', '/%2F', '/x y', '/ü', '//', '/./x', '/*', '/\\x', '/%0A'];
const QUERIES = ['', '?', '?a=1', '?q=%0A', '?ü', '?a=1&b=2', '??', '?\u2028'];
const FRAGMENTS = ['', '#', '#frag', '#a b', '#ü', '##', '#\u2029', '#%0D'];
// Forms the generator does not build.
const FIXED = [
  'mailto:someone@panel.tolvane.example', 'tel:+900000000', 'about:blank', 'data:text/html,x',
  'javascript:alert(1)', 'https://panel.tolvane.example\\panel', 'http://localhost:3000\\x',
  'https://panel.tolvane.example:443', 'http://localhost:3000?x', 'http://localhost:3000#x',
  'https://[::1]:3000/', 'http://[::1]:3000/', 'http://0.0.0.0:3000/', 'https:panel.tolvane.example/x',
  ' https://panel.tolvane.example/ ', 'https://panel.tolvane.example/\t\n', 'https://\u00adpanel.tolvane.example/',
];

function corpus(count, seed) {
  const next = rng(seed);
  const pick = (list) => list[Math.floor(next() * list.length)];
  const seen = new Set();
  const out = [];
  const add = (text) => {
    if (!seen.has(text)) {
      seen.add(text);
      out.push(text);
    }
  };
  FIXED.forEach(add);
  // Every host on the three policy schemes and ports, then random mixes.
  for (const host of HOSTS) for (const scheme of ['https', 'http']) for (const port of ['', ':3000']) {
    add(`${scheme}://${host}${port}/`);
  }
  // Most mixes stay near the patterns, so that allowed answers are common
  // and a single differing component decides.
  const near = (nearList, list) => (next() < 0.7 ? pick(nearList) : pick(list));
  while (out.length < count) {
    const scheme = near(['https', 'http'], SCHEMES);
    const host = near(['panel.tolvane.example', 'www.panel.tolvane.example', 'localhost', '127.0.0.1'], HOSTS);
    const port = near(['', ':3000', ':443', ':80'], PORTS);
    add(`${scheme}://${pick(USERINFO)}${host}${port}${pick(PATHS)}${pick(QUERIES)}${pick(FRAGMENTS)}`);
  }
  return out;
}

function componentsOf(href) {
  let u;
  try {
    u = new URL(href);
  } catch {
    return null;
  }
  return {
    href: u.href,
    protocol: u.protocol.slice(0, -1),
    username: u.username,
    password: u.password,
    hostname: u.hostname,
    port: u.port,
    pathname: u.pathname,
    search: u.search.slice(1),
    hash: u.hash.slice(1),
  };
}

const texts = corpus(4000, 0x70a1);
const urls = [];
let unparsable = 0;
for (const text of texts) {
  const c = componentsOf(text);
  if (c) urls.push({ text, ...c });
  else unparsable += 1;
}

const run = spawnSync(probe, [], {
  input: JSON.stringify({ patterns: PATTERNS, urls }),
  maxBuffer: 256 * 1024 * 1024,
  encoding: 'utf8',
});
if (run.status !== 0) {
  console.error(`probe failed (${run.status ?? run.signal}): ${run.stderr}`);
  process.exit(1);
}
const answer = JSON.parse(run.stdout);

let failures = 0;
const report = (line) => {
  failures += 1;
  if (failures <= 40) console.error(line);
};

const references = PATTERNS.map(referencePattern);
PATTERNS.forEach((text, i) => {
  const ours = answer.patterns[i];
  if (!ours.ok) {
    report(`pattern ${JSON.stringify(text)} refused by the program: ${ours.error}`);
    return;
  }
  for (const c of COMPONENTS) {
    if (ours.components[c] !== references[i][c]) {
      report(`pattern ${JSON.stringify(text)} ${c}: program ${JSON.stringify(ours.components[c])}, reference ${JSON.stringify(references[i][c])}`);
    }
  }
});

// The reference re-reads the pathname of a URL it is given as a relative
// reference, so a pathname starting with "//" becomes a host ("//x/a" is
// judged as "/a", "//" fails outright); the standard matches the URL's own
// path. Those rows ask the reference about the same URL with one leading "/"
// removed, which no pathname pattern of the subset ("*", "/*") tells apart.
if (!references.every((r) => r.pathname === '*' || r.pathname === '/*')) {
  report('a pattern outside "*" and "/*" for the pathname: the "//" rewrite below would be unsound');
}
let rewritten = 0;
function referenceInput(u) {
  if (!u.pathname.startsWith('//')) return u.text;
  rewritten += 1;
  const v = new URL(u.text);
  v.pathname = v.pathname.slice(1);
  return v.href;
}

let comparisons = 0;
let allowed = 0;
let falseAllows = 0;
let urlTypeComparisons = 0;
let urlTypeSkipped = 0;
urls.forEach((u, row) => {
  const viaUrl = answer.via_url[row];
  if (viaUrl === null) urlTypeSkipped += 1;
  const input = referenceInput(u);
  PATTERNS.forEach((text, i) => {
    const expected = references[i].test(input);
    const got = answer.matches[row][i];
    comparisons += 1;
    if (expected) allowed += 1;
    if (got !== expected) {
      if (got) falseAllows += 1;
      report(`${JSON.stringify(u.text)} against ${text}: program ${got}, reference ${expected}`);
    }
    if (viaUrl !== null) {
      urlTypeComparisons += 1;
      if (viaUrl[i] !== expected) {
        if (viaUrl[i]) falseAllows += 1;
        report(`${JSON.stringify(u.text)} against ${text} through the URL type: program ${viaUrl[i]}, reference ${expected}`);
      }
    }
  });
});

console.log(`urls: ${urls.length} (${unparsable} of ${texts.length} generated texts are not URLs), patterns: ${PATTERNS.length}`);
console.log(`on components: ${comparisons} comparisons, ${allowed} allowed by the reference`);
console.log(`urls whose "//" pathname the reference was asked about with one "/": ${rewritten}`);
console.log(`through the URL type: ${urlTypeComparisons} comparisons, ${urlTypeSkipped} urls it refused to parse`);
console.log(`disagreements: ${failures}, allows the reference refuses: ${falseAllows}`);
process.exit(failures === 0 ? 0 : 1);

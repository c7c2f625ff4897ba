// Sweep against Node's URL. Host names: every code point, alone in a label
// and inside a punycode label, plus seeded random mixes of a few code
// points. Whole URLs: seeded random strings of scheme, separators, dot
// segments, escapes, controls and non-ASCII pieces. Our parser may refuse
// an input Node accepts, but must never accept one Node refuses, nor
// serialise an accepted one differently.
// Usage: node url_sweep.mjs <url_probe>
import { spawnSync } from 'node:child_process';
import punycode from 'node:punycode';

const probe = process.argv[2];
const inputs = [];
const codePoints = [];
for (let cp = 0x80; cp <= 0x10FFFF; cp++) {
  if (cp >= 0xD800 && cp <= 0xDFFF) continue;  // not scalar values
  if (cp >= 0x40000 && cp < 0xE0000) continue;  // unassigned planes
  codePoints.push(cp);
}
for (const cp of codePoints) {
  const ch = String.fromCodePoint(cp);
  inputs.push(`http://a${ch}b.com/`);
  inputs.push(`http://xn--${punycode.encode(`a${ch}b`)}.com/`);
}
let seed = 20240611;
const random = (n) => {
  seed = (seed * 1103515245 + 12345) & 0x7fffffff;
  return seed % n;
};
const asciiPieces = 'az09-.';
for (let i = 0; i < 50000; i++) {
  let label = '';
  for (let k = 1 + random(4); k > 0; k--) {
    label += random(3) === 0 ? asciiPieces[random(asciiPieces.length)]
      : String.fromCodePoint(codePoints[random(codePoints.length)]);
  }
  inputs.push(random(4) === 0 ? `http://xn--${punycode.encode(label)}/` : `http://${label}/`);
}

// Host shapes a browser opens that need the bidi and joiner rules, the
// newer mappings and no DNS length or hyphen checks, with near misses.
const hebrew = '\u05E9\u05DC\u05D5\u05DD', arabic = '\u0645\u062B\u0627\u0644';
const devanagari = '\u0915\u094D', ssa = '\u0937';
for (const host of [
  `${hebrew}.example`, `${hebrew}.${hebrew}`, `${arabic}1.example`, `${arabic}\u0661.example`,
  `${arabic}1\u0661.example`, `1a.${hebrew}`, `a.${hebrew}`, `${hebrew}-.example`, `-${hebrew}.example`,
  `${hebrew}1.example`, `${hebrew}a.example`, `${hebrew}\u05B4.example`, `\u05B4${hebrew}.example`,
  `${devanagari}\u200C${ssa}.example`, `${devanagari}\u200D${ssa}.example`, `a\u200Cb.example`,
  `a\u200Db.example`, `\u200C.example`, '\u1E9E.example', 'stra\u1E9Ee.example', '\u{1F4A9}.la',
  '\u2603.\u2603', '\u00A9.example', '\u20AC.example', '-\u00F1.example', 'ab--\u00F1.example',
  '\u00F1-.example', `${'\u00F1'.repeat(70)}.example`, `${'x'.repeat(70)}.\u00F1`,
  `${'\u00F1.'.repeat(130)}example`, 'xn--a-.example', 'xn--9dbne9b.example', 'XN--9DBNE9B.example',
]) {
  inputs.push(`https://${host}/`);
  inputs.push(`https://${encodeURIComponent(host)}/`);
}

const schemes = ['http:', 'HTTPS:', 'file:', 'sc:', 'ws:', 'blob:', 'data:', 'mailto:', 'ftp:'];
const pieces = ['/', '//', '\\', '?', '#', '@', ':', '[', ']', '.', '..', '%2e', '%2E', '%', '%41',
  '%zz', 'a', 'B', '1', '0x', '255', '::', '1.2.3.4', 'C|', 'c:', ' ', '\t', '\n', '\u0000',
  '\u001f', 'ñ', 'ß', 'é', '^', '|', "'", '"', '<', '`', '{', 'localhost', 'xn--', '~', '+', '-',
  ';', '=', '\u00ad', '。', 'ＡＢ', '\ufffd', '€'];
for (let i = 0; i < 100000; i++) {
  let url = schemes[random(schemes.length)];
  for (let k = random(10); k > 0; k--) url += pieces[random(pieces.length)];
  inputs.push(url);
}

const run = spawnSync(probe, {
  input: inputs.map((s) => JSON.stringify(s)).join('\n') + '\n',
  maxBuffer: 1 << 30,
});
if (run.status !== 0) {
  console.error(`probe failed: status ${run.status} ${run.stderr}`);
  process.exit(1);
}
const answers = run.stdout.toString().split('\n').filter((l) => l.length).map((l) => JSON.parse(l));
if (answers.length !== inputs.length) {
  console.error(`probe answered ${answers.length} of ${inputs.length} inputs`);
  process.exit(1);
}

let agree = 0, refusedByUs = 0, bad = 0;
answers.forEach((got, i) => {
  let want = null;
  try {
    want = new URL(inputs[i]).href;
  } catch {}
  if (!got.ok) {
    if (want !== null) refusedByUs++;
    return;
  }
  if (got.href === want) {
    agree++;
    return;
  }
  bad++;
  const points = [...inputs[i]].map((c) => c.codePointAt(0).toString(16)).join(' ');
  console.log(`FAIL ${JSON.stringify(inputs[i])} [${points}]: ours ${got.href}, Node ${want ?? 'refuses'}`);
});
console.log(`inputs: ${inputs.length}; accepted and equal ${agree}, ` +
  `refused by us only ${refusedByUs}, disagreements ${bad}`);
process.exit(bad ? 1 : 0);

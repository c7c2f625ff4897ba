// Differential check: our URL parser (through url_probe) against Node's URL
// over the URL conformance data.
//   (a) every canonical href in the data must parse to the same components
//       as Node gives for it;
//   (b) every absolute input (no base) that we accept must be accepted by
//       Node with the same components; refusing an input Node accepts is
//       allowed, and such inputs are listed.
// Usage: node url_wpt.mjs <url_probe> <urltestdata.json>
// Without the data it compares nothing and exits 77, which ctest reports as
// a skip.
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';

const [probe, dataPath] = process.argv.slice(2);
if (!existsSync(dataPath)) {
  console.log(`SKIP: URL conformance data not found at ${dataPath}; nothing compared`);
  process.exit(77);
}

const FIELDS = ['href', 'protocol', 'username', 'password', 'host', 'hostname', 'port',
  'pathname', 'search', 'hash', 'origin'];
const entries = JSON.parse(readFileSync(dataPath, 'utf8')).filter((e) => typeof e === 'object');

// URL converts its argument to a USVString; the probe gets the same text.
const wellFormed = (s) => s.toWellFormed();

function node(input) {
  try {
    const u = new URL(input);
    return Object.fromEntries(FIELDS.map((f) => [f, u[f]]));
  } catch {
    return null;
  }
}

function ours(inputs) {
  const run = spawnSync(probe, {
    input: inputs.map((s) => JSON.stringify(s)).join('\n') + '\n',
    maxBuffer: 64 << 20,
  });
  if (run.status !== 0) {
    console.error(`probe failed: status ${run.status} ${run.stderr}`);
    process.exit(1);
  }
  const lines = run.stdout.toString().split('\n').filter((l) => l.length);
  if (lines.length !== inputs.length) {
    console.error(`probe answered ${lines.length} of ${inputs.length} inputs`);
    process.exit(1);
  }
  return lines.map((l) => JSON.parse(l));
}

function differences(a, b) {
  return FIELDS.filter((f) => a[f] !== b[f]).map((f) => `${f}: ours ${JSON.stringify(a[f])} node ${JSON.stringify(b[f])}`);
}

let failures = 0;
const fail = (what, input, detail) => {
  failures++;
  console.log(`FAIL ${what} ${JSON.stringify(input)}: ${detail}`);
};

const hrefs = entries.filter((e) => typeof e.href === 'string').map((e) => wellFormed(e.href));
const inputs = entries.filter((e) => e.base === null).map((e) => wellFormed(e.input));
// Data that yields no comparison (an empty or foreign file) is no pass.
if (hrefs.length === 0 || inputs.length === 0) {
  console.log(`FAIL: ${dataPath} holds no canonical hrefs or no absolute inputs; nothing compared`);
  process.exit(1);
}

// (a) canonical hrefs.
let hrefAgree = 0;
ours(hrefs).forEach((got, i) => {
  const want = node(hrefs[i]);
  if (!want) return fail('href', hrefs[i], 'Node refuses the canonical href');
  if (!got.ok) return fail('href', hrefs[i], `we refuse it (${got.error})`);
  const diff = differences(got, want);
  if (diff.length) return fail('href', hrefs[i], diff.join('; '));
  hrefAgree++;
});

// (b) absolute inputs.
let bothAccept = 0, bothRefuse = 0;
const weRefuse = [];
ours(inputs).forEach((got, i) => {
  const want = node(inputs[i]);
  if (!want) {
    if (got.ok) return fail('input', inputs[i], `accepted as ${got.href}, Node refuses it`);
    bothRefuse++;
    return;
  }
  if (!got.ok) {
    weRefuse.push(`${JSON.stringify(inputs[i])} (${got.error})`);
    return;
  }
  const diff = differences(got, want);
  if (diff.length) return fail('input', inputs[i], diff.join('; '));
  bothAccept++;
});

console.log(`canonical hrefs: ${hrefAgree} of ${hrefs.length} agree with Node`);
console.log(`absolute inputs: ${inputs.length}; both accept and agree ${bothAccept}, ` +
  `both refuse ${bothRefuse}, only we refuse ${weRefuse.length}, disagreements ${failures}`);
for (const r of weRefuse) console.log(`  refused by us, accepted by Node: ${r}`);
process.exit(failures ? 1 : 0);

// The npm package as a user gets it: its tarball installed offline into a
// fresh folder and imported by name, then its calls against the native
// text2wav: encode's bytes, decode's text and words, receive's messages
// (the fields of receive --json) from a noisy 44.1 kHz recording 1 % fast,
// and a Receiver fed in blocks.
//
// A user's code is bundled for browsers (esbuild) and type-checked against
// the declarations (tsc), both from `npm ci` in tests/npm/.
//
// Usage: node --test package_test.mjs, with
//   QUORVEL_NPM_TARBALL  the tarball tools/build_npm.sh wrote
//   QUORVEL_TEXT2WAV     the native text2wav
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';

const repository = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const tarball = resolve(process.env.QUORVEL_NPM_TARBALL || '');
const text2wav = resolve(process.env.QUORVEL_TEXT2WAV || join(repository, 'build/release/cli/text2wav'));
const work = mkdtempSync(join(tmpdir(), 'quorvel-npm-'));
const Name = 'quorveltext2wav';
const NoHint = ' (text2wav receive finds a message in it)';

let q;  // the installed package's exports

before(async () => {
    const folder = join(work, 'user');
    mkdirSync(folder);
    writeFileSync(join(folder, 'package.json'), JSON.stringify({ name: 'user', version: '1.0.0', private: true }));
    execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', tarball], { cwd: folder, stdio: 'pipe' });
    // Imported by name, through the package's exports, from a module in the folder.
    writeFileSync(join(folder, 'load.mjs'), `export * from '${Name}';\n`);
    q = await import(pathToFileURL(join(folder, 'load.mjs')));
});

after(() => rmSync(work, { recursive: true, force: true }));

// What text2wav says about `path`, without its "text2wav: PATH: " prefix.
function hostWords(stderr, path) {
    const prefix = `text2wav: ${path}: `;
    const line = stderr.toString().trim().split('\n')[0];
    assert.ok(line.startsWith(prefix), line);
    return line.slice(prefix.length);
}

function hostEncode(text, name) {
    const path = join(work, name);
    const run = spawnSync(text2wav, ['encode', text, path]);
    return run.status === 0 ? { wav: readFileSync(path) } : { words: hostWords(run.stderr, path) };
}

// A 16-bit WAV file of interleaved float samples.
function wavFile(samples, sampleRate, channels) {
    const data = samples.length * 2;
    const file = Buffer.alloc(44 + data);
    file.write('RIFF', 0);
    file.writeUInt32LE(36 + data, 4);
    file.write('WAVEfmt ', 8);
    file.writeUInt32LE(16, 16);
    file.writeUInt16LE(1, 20);
    file.writeUInt16LE(channels, 22);
    file.writeUInt32LE(sampleRate, 24);
    file.writeUInt32LE(sampleRate * channels * 2, 28);
    file.writeUInt16LE(channels * 2, 32);
    file.writeUInt16LE(16, 34);
    file.write('data', 36);
    file.writeUInt32LE(data, 40);
    for (let i = 0; i < samples.length; i++) {
        file.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(samples[i] * 32768))), 44 + 2 * i);
    }
    return file;
}

// The interleaved samples of a 16-bit WAV file with a 44-byte header (as
// encode and wavFile write it), full scale 1; and samples through such a
// file: what a reader of the file gives the receiver.
function samplesOf(wav) {
    const view = new DataView(wav.buffer, wav.byteOffset, wav.byteLength);
    const out = new Float32Array((wav.length - 44) / 2);
    for (let i = 0; i < out.length; i++) out[i] = view.getInt16(44 + 2 * i, true) / 32768;
    return out;
}
const rounded = (samples) => samplesOf(wavFile(samples, 8000, 1));

// A fixed seed's Gaussian noise (mulberry32, Box-Muller).
function gaussian(seed) {
    let state = seed >>> 0;
    const uniform = () => {
        state = (state + 0x6d2b79f5) >>> 0;
        let t = state;
        t = Math.imul(t ^ (t >>> 15), t | 1);
        t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
    return () => Math.sqrt(-2 * Math.log(1 - uniform())) * Math.cos(2 * Math.PI * uniform());
}

// `signal` (8000 Hz) as a recorder at `rate` hears it from a sender `speed`
// times fast, after `leadSeconds` of noise alone, with noise of `rms`.
function recording(signal, { rate, speed, leadSeconds, tailSeconds, rms, seed }) {
    const noise = gaussian(seed);
    const lead = Math.round(leadSeconds * rate);
    const body = Math.floor(((signal.length - 1) / 8000 / speed) * rate);
    const out = new Float32Array(lead + body + Math.round(tailSeconds * rate));
    for (let n = 0; n < out.length; n++) {
        let s = 0;
        if (n >= lead && n < lead + body) {
            const at = ((n - lead) / rate) * speed * 8000;
            const i = Math.floor(at);
            s = signal[i] + (signal[i + 1] - signal[i]) * (at - i);
        }
        out[n] = 0.5 * s + rms * noise();
    }
    return out;
}

function hostReceive(samples, rate, channels, name) {
    const path = join(work, name);
    writeFileSync(path, wavFile(samples, rate, channels));
    const run = spawnSync(text2wav, ['receive', '--json', path]);
    return {
        messages: run.stdout.toString().split('\n').filter(Boolean).map((line) => JSON.parse(line)),
        words: run.status === 0 ? '' : hostWords(run.stderr, path),
        rounded: samplesOf(readFileSync(path)),
    };
}

describe('the installed package', () => {
    test('is the project\'s, MIT, with no dependency, its types beside it', () => {
        const installed = join(work, 'user/node_modules', Name);
        const manifest = JSON.parse(readFileSync(join(installed, 'package.json')));
        assert.equal(manifest.license, 'MIT');
        assert.equal(manifest.dependencies, undefined);
        const cmake = readFileSync(join(repository, 'CMakeLists.txt'), 'utf8');
        const [major, minor, patch, build] = /project\(\s*QuorvelText2WAV\s+VERSION\s+([0-9.]+)/.exec(cmake)[1].split('.');
        assert.equal(manifest.version, `${major}.${minor}.${patch}${build ? '+' + build : ''}`);
        assert.ok(readFileSync(join(installed, 'README.md'), 'utf8').length > 0);
        assert.match(readFileSync(join(installed, 'LICENSE'), 'utf8'), /MIT License/);
        // Every export is declared, and nothing is declared that is not exported.
        const types = readFileSync(join(installed, manifest.types), 'utf8');
        const declared = [...types.matchAll(/^export declare (?:const|function|class) (\w+)/gm)].map((d) => d[1]);
        assert.deepEqual(declared.sort(), Object.keys(q).sort());
    });
});

describe('a user\'s code', () => {
    const here = dirname(fileURLToPath(import.meta.url));
    const folder = () => join(work, 'user');

    test('bundled for browsers, with the WebAssembly inside, runs', () => {
        writeFileSync(join(folder(), 'app.mjs'), [
            `import { encode, decode, receive } from '${Name}';`,
            "const wav = encode('bundled ✓');",
            'const pcm = new Int16Array(wav.buffer, 44);',
            'const samples = Float32Array.from(pcm, (s) => s / 32768);',
            "console.log(JSON.stringify([decode(wav), receive(samples, 8000).map((m) => m.text)]));",
        ].join('\n'));
        execFileSync(join(here, 'node_modules/.bin/esbuild'), ['app.mjs', '--bundle', '--platform=browser',
            '--format=esm', '--target=es2022', '--outfile=bundle.mjs', '--log-level=warning'], { cwd: folder() });
        // Run from a folder of its own: nothing of the package is there beside it.
        const alone = join(work, 'bundle-alone');
        mkdirSync(alone);
        copyFileSync(join(folder(), 'bundle.mjs'), join(alone, 'bundle.mjs'));
        const out = execFileSync(process.execPath, ['bundle.mjs'], { cwd: alone }).toString();
        assert.deepEqual(JSON.parse(out), ['bundled ✓', ['bundled ✓']]);
    });

    test('type-checks against the declarations, which refuse what the calls refuse', () => {
        writeFileSync(join(folder(), 'user.ts'), [
            `import { encode, decode, receive, Receiver, longestMessage, type Message } from '${Name}';`,
            "const wav: Uint8Array = encode('typed');",
            'const text: string = decode(wav.buffer);',
            'const found: Message[] = receive(new Float32Array(8000), 8000, 1);',
            'const r = new Receiver(44100);',
            'const more: Message[] = [...r.push(new Float32Array(10)), ...r.flush()];',
            'const heard: string = r.heard;',
            'r.close();',
            'const n: number = longestMessage + found[0].rate_ratio + more.length;',
            'const shown: string = found[0].shown;',
            '// @ts-expect-error: a message is a string',
            'encode(42);',
            '// @ts-expect-error: the fields are those of receive --json',
            'found[0].rateRatio;',
            '// @ts-expect-error: a message is read only',
            'found[0].text = text;',
            'console.log(text, heard, n, shown);',
        ].join('\n'));
        const tsc = spawnSync(process.execPath, [join(here, 'node_modules/typescript/bin/tsc'), '--noEmit', '--strict',
            '--target', 'es2022', '--module', 'nodenext', '--moduleResolution', 'nodenext', 'user.ts'],
            { cwd: folder() });
        assert.equal(tsc.status, 0, tsc.stdout.toString() + tsc.stderr.toString());
    });
});

describe('encode', () => {
    const texts = [
        ['empty', ''],
        ['ASCII', 'Hello, world'],
        ['accented', 'héllo wörld, ça va ?'],
        ['CJK', '日本語のテキスト'],
        ['outside the BMP', 'emoji 😀 and 𝄞'],
        ['controls', 'tab\tnew line\nbell\u0007'],
        ['the longest', 'a'.repeat(1999)],
        ['the longest in 3-byte characters', '€'.repeat(666) + 'a'],
    ];
    for (const [name, text] of texts) {
        test(`gives text2wav encode's bytes: ${name}`, () => {
            const host = hostEncode(text, 'encode.wav');
            assert.ok(host.wav, host.words);
            const wav = q.encode(text);
            assert.ok(wav instanceof Uint8Array);
            assert.ok(Buffer.from(wav).equals(host.wav), `${wav.length} bytes against ${host.wav.length}`);
        });
    }

    const tooLong = [
        ['one byte over', 'a'.repeat(2000)],
        ['over in 3-byte characters', '€'.repeat(667)],
        ['over by a 4-byte character', 'a'.repeat(1996) + '😀'],
    ];
    for (const [name, text] of tooLong) {
        test(`refuses in text2wav encode's words: ${name}`, () => {
            const host = hostEncode(text, 'long.wav');
            assert.match(host.words, /at most 1999$/);
            assert.throws(() => q.encode(text), { name: 'Error', message: host.words });
        });
    }

    test('sends an unpaired surrogate as U+FFFD, and refuses a zero character and what is no string', () => {
        for (const [text, sent] of [['lone \ud800 high', 'lone \ufffd high'], ['lone \udc00 low', 'lone \ufffd low'],
            ['ends high \ud83d', 'ends high \ufffd']]) {
            assert.ok(Buffer.from(q.encode(text)).equals(hostEncode(sent, 'surrogate.wav').wav), JSON.stringify(text));
        }
        // Counted as the three bytes of U+FFFD.
        assert.throws(() => q.encode('a'.repeat(1997) + '\ud800'), { message: hostEncode('a'.repeat(1997) + '\ufffd',
            'long.wav').words });
        assert.throws(() => q.encode('zero \u0000 inside'), { message: 'a message cannot hold a zero character (U+0000)' });
        assert.throws(() => q.encode(42), TypeError);
    });
});

describe('decode', () => {
    test('reads text2wav encode\'s file, given as any view of its bytes', () => {
        const text = 'Décodé exactement ✓ 😀';
        const file = hostEncode(text, 'good.wav').wav;
        const bytes = new Uint8Array(file);
        assert.equal(q.decode(bytes), text);
        assert.equal(q.decode(bytes.buffer), text);
        assert.equal(q.decode(new DataView(bytes.buffer)), text);
        assert.throws(() => q.decode('good.wav'), TypeError);
    });

    const good = () => hostEncode('the decoder refuses this', 'refused.wav').wav;
    const faults = [
        ['no bytes', () => Buffer.alloc(0)],
        ['no WAV file', () => Buffer.from('just some text, not a sound file at all')],
        ['a cut header', () => good().subarray(0, 30)],
        ['44.1 kHz', () => wavFile(rounded(samplesOf(good())), 44100, 1)],
        ['silence', () => wavFile(new Float32Array(8000), 8000, 1)],
        ['an empty message', () => hostEncode('', 'empty.wav').wav],
        ['too short', () => good().subarray(0, 44 + 100)],
    ];
    for (const [name, make] of faults) {
        test(`refuses in text2wav decode's words: ${name}`, () => {
            const path = join(work, 'fault.wav');
            const file = make();
            writeFileSync(path, file);
            const run = spawnSync(text2wav, ['decode', path]);
            assert.notEqual(run.status, 0);
            // The hint names the receiver only for a file on the disk.
            const words = hostWords(run.stderr, path).replace(NoHint, '');
            assert.throws(() => q.decode(new Uint8Array(file)), { name: 'Error', message: words });
        });
    }
});

// Messages as receive --json gives them: the same fields, the same text,
// the measures as near as two builds of the same arithmetic come.
function assertSameMessages(got, want) {
    assert.equal(got.length, want.length, JSON.stringify(got));
    for (let i = 0; i < got.length; i++) {
        assert.deepEqual(Object.keys(got[i]), Object.keys(want[i]));
        for (const key of Object.keys(want[i])) {
            if (typeof want[i][key] === 'number') {
                assert.ok(Math.abs(got[i][key] - want[i][key]) <= 1e-9 * Math.max(1, Math.abs(want[i][key])),
                    `${key}: ${got[i][key]} against ${want[i][key]}`);
            } else {
                assert.equal(got[i][key], want[i][key], key);
            }
        }
    }
}

describe('receive', () => {
    const Text = 'Received at 44.1 kHz, the sender 1 % fast, in noise';

    test('finds a message in a noisy 44.1 kHz recording 1 % fast, as text2wav receive --json does', () => {
        const signal = samplesOf(hostEncode(Text, 'fast.wav').wav);
        const samples = recording(signal, { rate: 44100, speed: 1.01, leadSeconds: 0.8, tailSeconds: 0.6, rms: 0.05,
            seed: 20261225 });
        const host = hostReceive(samples, 44100, 1, 'fast-44k.wav');
        const messages = q.receive(host.rounded, 44100);
        assertSameMessages(messages, host.messages);
        assert.equal(messages.length, 1);
        const [m] = messages;
        assert.equal(m.text, Text);
        assert.ok(Math.abs(m.rate_ratio - 1.01) < 0.002, `rate ratio ${m.rate_ratio}`);
        assert.ok(Math.abs(m.start_seconds - 0.8) < 0.01, `start ${m.start_seconds}`);
        assert.ok(m.snr_db > 5 && m.snr_db < 40, `snr ${m.snr_db}`);
        assert.ok(m.confidence > 0.9, `confidence ${m.confidence}`);
    });

    test('gives the text with controls kept, and shown as its lines show it', () => {
        const text = 'one\ttwo\nthree\u001b[31m four';
        const host = hostReceive(rounded(samplesOf(q.encode(text))), 8000, 1, 'controls.wav');
        const [m] = q.receive(host.rounded, 8000);
        assertSameMessages([m], host.messages);
        assert.equal(m.text, text);
        assert.equal(m.shown, 'one\ttwo\ufffdthree\ufffd[31m four');
        assert.ok(!Object.keys(m).includes('shown'));
    });

    test('finds nothing in silence, and refuses what the receiver refuses, in its words', () => {
        assert.deepEqual(q.receive(new Float32Array(8000), 8000), []);
        for (const [rate, channels] of [[7999, 1], [96001, 1], [8000, 0], [8000, 9]]) {
            assert.throws(() => q.receive(new Float32Array(10), rate, channels), (e) => {
                assert.ok(e instanceof Error && /sample rate|channel/.test(e.message), e.message);
                return true;
            });
        }
        assert.throws(() => q.receive(new Float32Array(3), 8000, 2), /not whole frames of 2 channels/);
        assert.throws(() => q.receive(new Int16Array(8), 8000), TypeError);
        assert.deepEqual(q.receive(new Float64Array(800), 8000), []);
    });
});

describe('Receiver', () => {
    test('streaming in blocks gives each message when it ends, and the messages of the whole', () => {
        // Two messages on the second of two channels, the first one clear of the end.
        const first = samplesOf(q.encode('the first, on the right'));
        const second = samplesOf(q.encode('and a second one'));
        const rate = 8000;
        const gap = rate;
        const frames = gap + first.length + gap + second.length + gap;
        const noise = gaussian(7);
        const stereo = new Float32Array(frames * 2);
        for (let n = 0; n < frames; n++) {
            let s = 0;
            if (n >= gap && n < gap + first.length) s = first[n - gap];
            const at = n - (2 * gap + first.length);
            if (at >= 0 && at < second.length) s = second[at];
            stereo[2 * n] = 0.02 * noise();
            stereo[2 * n + 1] = 0.7 * s + 0.02 * noise();
        }
        const host = hostReceive(stereo, rate, 2, 'stereo.wav');
        const whole = q.receive(host.rounded, rate, 2);
        assertSameMessages(whole, host.messages);
        assert.deepEqual(whole.map((m) => [m.text, m.channel]),
            [['the first, on the right', 1], ['and a second one', 1]]);

        const receiver = new q.Receiver(rate, 2);
        const got = [];
        const sizes = [1, 997, 4099, 12000, 3];
        let firstAtFrame = -1;
        for (let at = 0, k = 0; at < frames; k++) {
            const count = Math.min(sizes[k % sizes.length], frames - at);
            const found = receiver.push(host.rounded.subarray(2 * at, 2 * (at + count)));
            at += count;
            if (found.length > 0 && firstAtFrame < 0) firstAtFrame = at;
            got.push(...found);
        }
        // The first message came from a push, before the second one's sound ended.
        assert.ok(firstAtFrame > gap + first.length && firstAtFrame < 2 * gap + first.length + second.length,
            `first at frame ${firstAtFrame}`);
        got.push(...receiver.flush());
        assertSameMessages(got, whole);
        assert.throws(() => receiver.push(new Float32Array(2)), (e) => e instanceof Error && e.message.length > 0);
        receiver.close();
        assert.throws(() => receiver.push(new Float32Array(2)), /closed/);
        receiver.close();
    });

    test('after the end, says what it heard in text2wav receive\'s words', () => {
        const silence = new Float32Array(8000);
        const host = hostReceive(silence, 8000, 1, 'silence.wav');
        assert.deepEqual(host.messages, []);
        const receiver = new q.Receiver(8000);
        assert.deepEqual(receiver.push(silence), []);
        assert.deepEqual(receiver.flush(), []);
        assert.equal(receiver.heard, host.words);
        receiver.close();
    });
});

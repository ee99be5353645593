// The web page in headless Chromium (the system's browser, driven by
// puppeteer-core), served from 127.0.0.1: its WAV files against the native
// encoder's, recordings read from #file, the fake microphone, and that the
// page asks nothing of any other origin and logs no error.
//
// Usage: node --test web_page_test.mjs, with
//   QUORVEL_WEB_SITE        the site tools/build_web.sh wrote
//   QUORVEL_TEXT2WAV        the native text2wav
//   QUORVEL_WEB_SCREENSHOT  where the screenshot goes (default build/web-page.png;
//                           docs/web-page.png remakes the one the documentation shows)
//   CHROMIUM                the browser (default /usr/bin/chromium)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import puppeteer from 'puppeteer-core';
import { serveFolder } from './static_server.mjs';

const repository = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const site = resolve(process.env.QUORVEL_WEB_SITE || join(repository, 'build/site'));
const text2wav = resolve(process.env.QUORVEL_TEXT2WAV || join(repository, 'build/release/cli/text2wav'));
const screenshot = resolve(process.env.QUORVEL_WEB_SCREENSHOT || join(repository, 'build/web-page.png'));
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const work = mkdtempSync(join(tmpdir(), 'quorvel-web-'));
const SlowText = 'Read from a FLAC file: 48 kHz stereo, the sender 1 % slow';
const MicrophoneText = 'Heard on the microphone at 44.1 kHz';

function encodeNatively(text, name) {
    const path = join(work, name);
    execFileSync(text2wav, ['encode', text, path]);
    return path;
}

// sox with repeatable noise (-R): the recordings are the same on every run.
function sox(...args) {
    execFileSync('sox', ['-R', ...args]);
}

// A sender 1 % slow (tones and bit rate), at 48 kHz in two channels, with
// white noise, in FLAC.
function slowFlac() {
    const signal = join(work, 'slow-signal.wav');
    const noise = join(work, 'slow-noise.wav');
    const out = join(work, 'slow.flac');
    sox(encodeNatively(SlowText, 'slow.wav'), '-r', '48000', '-c', '2', signal, 'speed', '0.99', 'rate', '48000',
        'pad', '0.7', '0.5');
    sox('-n', '-r', '48000', '-c', '2', noise, 'synth', '30', 'whitenoise', 'vol', '0.05');
    sox('-m', signal, noise, '-b', '16', out, 'trim', '0', '=' + soxLength(signal));
    return out;
}

function soxLength(path) {
    return execFileSync('soxi', ['-D', path]).toString().trim();
}

// What the fake microphone plays, in a loop: a second of silence first
// (capture begins partway into the file), the message, noise throughout.
function microphoneWav() {
    const signal = join(work, 'microphone-signal.wav');
    const noise = join(work, 'microphone-noise.wav');
    const out = join(work, 'microphone.wav');
    sox(encodeNatively(MicrophoneText, 'microphone-message.wav'), '-r', '44100', signal, 'pad', '1', '1');
    sox('-n', '-r', '44100', '-c', '1', noise, 'synth', '30', 'whitenoise', 'vol', '0.1');
    sox('-m', signal, noise, '-b', '16', out, 'trim', '0', '=' + soxLength(signal));
    return out;
}

async function launch(extraArgs = []) {
    const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', ...extraArgs];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    const profile = mkdtempSync(join(work, 'profile-'));
    return puppeteer.launch({ executablePath: chromium, headless: true, args, userDataDir: profile });
}

// A page on the site that records every request and every console error;
// `prepare` runs in the page before its own scripts.
async function openPage(browser, origin, prepare = null) {
    const page = await browser.newPage();
    if (prepare) await page.evaluateOnNewDocument(prepare);
    const record = { foreign: [], errors: [] };
    page.on('request', (request) => {
        const url = request.url();
        if (!url.startsWith(origin + '/') && !url.startsWith('blob:' + origin + '/') && !url.startsWith('data:')) {
            record.foreign.push(url);
        }
    });
    page.on('console', (message) => { if (message.type() === 'error') record.errors.push(message.text()); });
    page.on('pageerror', (failure) => record.errors.push(String(failure)));
    await page.setViewport({ width: 760, height: 900 });
    await page.goto(origin + '/index.html');
    if (!prepare) await page.waitForSelector('body[data-ready=true]');
    return { page, record };
}

function assertClean(record) {
    assert.deepEqual(record.foreign, [], 'requests left the page\'s origin');
    assert.deepEqual(record.errors, [], 'the console showed errors');
}

const setMessage = (page, text) => page.evaluate((value) => {
    const box = document.getElementById('message');
    box.value = value;
    box.dispatchEvent(new Event('input'));
}, text);

// The bytes behind #download's blob: URL, or null when it offers no file,
// once typing has paused long enough for the file to be made.
const downloadedBytes = (page) => page.evaluate(async () => {
    await new Promise((done) => setTimeout(done, 400));
    const link = document.getElementById('download');
    if (!link.href || !link.href.startsWith('blob:')) return null;
    const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
    return Array.from(bytes);
});

// What text2wav receive says of `path`, without "text2wav: PATH: ".
function hostWords(path) {
    try {
        execFileSync(text2wav, ['receive', path], { stdio: 'pipe' });
        return '';
    } catch (failure) {
        return failure.stderr.toString().trim().replace(`text2wav: ${path}: `, '');
    }
}

// The JSON lines of text2wav receive --json.
const hostMessages = (path) => execFileSync(text2wav, ['receive', '--json', path]).toString().trim().split('\n')
    .map((line) => JSON.parse(line));

// Reads `paths` through #file at once; resolves when the last one's words are shown.
async function readFiles(page, paths) {
    const input = await page.$('#file');
    await input.uploadFile(...paths);
    const last = paths[paths.length - 1].split('/').pop();
    await page.waitForFunction((n) => document.getElementById('status').textContent.startsWith(n + ':'),
        { timeout: 120000 }, last);
}

const messagesShown = (page) => page.$$eval('#messages .message', (items) => items.map((i) => i.dataset.text));
const statusText = (page) => page.$eval('#status', (s) => s.textContent);

let server;
let origin;
before(async () => {
    server = await serveFolder(site);
    origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => {
    server.close();
    rmSync(work, { recursive: true, force: true });
});

describe('the page in Chromium', () => {
    let browser;
    let page;
    let record;
    before(async () => {
        browser = await launch();
        ({ page, record } = await openPage(browser, origin));
    });
    after(() => browser.close());

    test('the WAV file is byte for byte the native encoder\'s', async () => {
        const cases = [
            ['ascii', 'Hello, world!'],
            ['accented', 'Grüße aus Köln, élève, año'],
            ['emoji', 'ok 🙂🚀👍🏽'],
            ['cjk', '你好，世界。こんにちは 안녕'],
            ['line break', 'first line\nsecond line'],
            ['longest', 'a' + 'é'.repeat(999)],
        ];
        for (const [name, text] of cases) {
            await setMessage(page, text);
            const bytes = await downloadedBytes(page);
            assert.ok(bytes, `${name}: no file offered`);
            const expected = readFileSync(encodeNatively(text, `${name.replace(' ', '-')}.wav`));
            assert.ok(Buffer.from(bytes).equals(expected), `${name}: the page's WAV differs from text2wav encode's`);
            const count = await page.$eval('#count', (c) => c.textContent);
            assert.match(count, new RegExp(`^${Buffer.byteLength(text)} of 1999 bytes`), name);
        }
        assert.equal(await page.$eval('#download', (a) => a.getAttribute('download')), 'message.wav');
    });

    test('a message of 2000 bytes gets the host\'s words and no file, until it fits', async () => {
        await setMessage(page, 'é'.repeat(1000));
        assert.equal(await downloadedBytes(page), null);
        assert.equal(await statusText(page), 'the message is 2000 bytes long; the format carries at most 1999');
        assert.equal(await page.$eval('#play', (b) => b.disabled), true);
        await setMessage(page, 'é'.repeat(999));
        assert.ok(await downloadedBytes(page));
        assert.equal(await statusText(page), '');
    });

    test('a zero character gets the host\'s words and no file', async () => {
        await setMessage(page, 'before\0after');
        assert.equal(await downloadedBytes(page), null);
        assert.equal(await statusText(page), 'the message is not UTF-8 text without zero bytes');
        await setMessage(page, 'before');
        assert.ok(await downloadedBytes(page));
    });

    test('the download link takes Space as a button does, and messages are announced', async () => {
        await setMessage(page, 'by keyboard');
        await page.evaluate(() => {
            window.downloadClicks = 0;
            document.getElementById('download').addEventListener('click', (event) => {
                window.downloadClicks++;
                event.preventDefault();
            });
        });
        await page.focus('#download');
        await page.keyboard.press('Space');
        assert.equal(await page.evaluate(() => window.downloadClicks), 1);
        assert.ok(await page.$eval('#download', (a) => a.href.startsWith('blob:')), 'a click made the file at once');
        assert.equal(await page.$eval('#messages', (list) => list.getAttribute('aria-live')), 'polite');
    });

    test('typing makes the file once it pauses, not at every key', async () => {
        await setMessage(page, 'x'.repeat(1900));
        await downloadedBytes(page);
        await page.evaluate(() => {
            window.filesMade = 0;
            const make = URL.createObjectURL.bind(URL);
            URL.createObjectURL = (blob) => { window.filesMade++; return make(blob); };
        });
        await page.focus('#message');
        await page.keyboard.type('y'.repeat(40), { delay: 5 });
        const typed = await page.$eval('#message', (box) => box.value.length);
        assert.equal(typed, 1940);
        assert.ok(await downloadedBytes(page));
        assert.equal(await page.evaluate(() => window.filesMade), 1);
    });

    test('recordings chosen in #file give their messages', async () => {
        // data-text keeps control characters; the text shown has U+FFFD for
        // them, as text2wav receive prints its lines.
        const cases = [
            ['slow.flac', slowFlac, SlowText, SlowText],
            ['tab-and-break.wav', () => encodeNatively('tab\there\nnext line', 'tab-and-break.wav'),
                'tab\there\nnext line', 'tab\there\uFFFDnext line'],
        ];
        const expected = [];
        for (const [name, make, text, shown] of cases) {
            const input = await page.$('#file');
            await input.uploadFile(make());
            await page.waitForFunction((n) => document.getElementById('status').textContent.startsWith(n + ':'), {}, name);
            assert.equal(await statusText(page), `${name}: 1 message`);
            expected.push(text);
            assert.deepEqual(await messagesShown(page), expected, name);
            const last = await page.$eval('#messages .message:last-child .text', (t) => t.textContent);
            assert.equal(last, shown, name);
            // The figures are the host's for the same file, each under its own name.
            const measures = await page.$eval('#messages .message:last-child .measures', (m) => m.textContent);
            const [host] = hostMessages(join(work, name));
            assert.match(measures, new RegExp(` at ${host.start_seconds.toFixed(2)} s · confidence ` +
                `${host.confidence.toFixed(2)} · SNR ${host.snr_db.toFixed(1)} dB$`), name);
        }
    });

    test('several files are read, each in turn, in the order given', async () => {
        const texts = ['first of three', 'second of three', 'third of three'];
        const paths = texts.map((text, i) => encodeNatively(text, `order-${i}.wav`));
        const before = await messagesShown(page);
        await readFiles(page, paths);
        assert.deepEqual((await messagesShown(page)).slice(before.length), texts);
    });

    test('a long recording at 8 kHz is read at its own rate', async () => {
        // Three hours, the message at the end: 173 MB of 16-bit samples.
        const long = join(work, 'three-hours.wav');
        sox(encodeNatively('after three hours', 'late.wav'), long, 'pad', String(3 * 3600 - 5), '1');
        await readFiles(page, [long]);
        assert.equal(await statusText(page), 'three-hours.wav: 1 message');
        const last = await page.$eval('#messages .message:last-child', (m) => m.dataset.text);
        assert.equal(last, 'after three hours');
    });

    test('a file that is not sound, or holds no message, gets words and no message', async () => {
        // An empty WAV file: its header, no samples.
        const empty = Buffer.from('RIFF$\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0data\0\0\0\0',
            'latin1');
        const cases = [
            ['not-sound.wav', () => { writeFileSync(join(work, 'not-sound.wav'), 'just some text, not a sound\n'); },
                /^not-sound\.wav: not a sound file that this browser decodes/],
            ['silence.wav', () => sox('-n', '-r', '8000', '-c', '1', '-b', '16', join(work, 'silence.wav'), 'trim', '0', '3'),
                /^silence\.wav: no signal in 3\.0 s of sound$/],
            ['nine.wav', () => sox('-n', '-r', '8000', '-c', '9', '-b', '16', join(work, 'nine.wav'), 'trim', '0', '1'),
                'host'],
            ['empty.wav', () => writeFileSync(join(work, 'empty.wav'), empty), 'host'],
            ['slow-rate.wav', () => sox('-n', '-r', '4000', '-c', '1', '-b', '16', join(work, 'slow-rate.wav'), 'trim', '0', '1'),
                'host'],
        ];
        const before = await messagesShown(page);
        for (const [name, make, words] of cases) {
            make();
            const input = await page.$('#file');
            await input.uploadFile(join(work, name));
            await page.waitForFunction((n) => document.getElementById('status').textContent.startsWith(n + ':'), {}, name);
            if (words === 'host') assert.equal(await statusText(page), `${name}: ${hostWords(join(work, name))}`);
            else assert.match(await statusText(page), words);
            assert.deepEqual(await messagesShown(page), before, name);
        }
    });

    test('no request left the origin, and the console showed no error', () => assertClean(record));

    test('a machine without a microphone gets words', async () => {
        const other = await openPage(browser, origin);
        await other.page.click('#listen');
        await other.page.waitForFunction(() => document.getElementById('status').textContent !== '');
        assert.equal(await statusText(other.page), 'no microphone was found');
        assert.equal(await other.page.$eval('#listen', (b) => b.getAttribute('aria-pressed')), 'false');
        await other.page.close();
    });

    test('a browser without WebAssembly or AudioWorklet gets words', async () => {
        const cases = [
            ['WebAssembly', () => { delete globalThis.WebAssembly; }, null,
                'this browser has no WebAssembly: the page can neither encode nor receive'],
            ['AudioWorklet', () => { delete globalThis.AudioWorkletNode; }, '#listen',
                'this browser has no AudioWorklet: it cannot listen'],
        ];
        for (const [name, prepare, click, words] of cases) {
            const lacking = await openPage(browser, origin, prepare);
            await lacking.page.waitForFunction(() => document.getElementById('status').textContent !== '' ||
                document.body.dataset.ready === 'true');
            if (click) await lacking.page.click(click);
            await lacking.page.waitForFunction(() => document.getElementById('status').textContent !== '');
            assert.equal(await statusText(lacking.page), words, name);
            await lacking.page.close();
        }
    });
});

describe('the page listening on a fake microphone', () => {
    let browser;
    before(async () => {
        browser = await launch(['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
            `--use-file-for-fake-audio-capture=${microphoneWav()}`]);
    });
    after(() => browser.close());

    test('the message it plays appears, and nothing else does', async () => {
        // What the page asks of getUserMedia: the voice processing off.
        const { page, record } = await openPage(browser, origin, () => {
            const asked = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
            navigator.mediaDevices.getUserMedia = (constraints) => {
                window.askedOfMicrophone = constraints;
                return asked(constraints);
            };
        });
        await page.waitForSelector('body[data-ready=true]');
        await setMessage(page, MicrophoneText);
        await page.click('#listen');
        await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('listening at'));
        await page.waitForSelector('#messages .message', { timeout: 40000 });
        // A little more of the loop: the picture fills and nothing new appears.
        await new Promise((done) => setTimeout(done, 1500));
        assert.equal(await page.$eval('#picture-frame', (f) => f.hidden), false);
        // The picture holds both tones' lines and the floor's.
        const colours = await page.$eval('#picture', (canvas) => {
            const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
            const count = { space: 0, mark: 0, noise: 0 };
            const near = (i, [r, g, b]) => Math.abs(data[i] - r) + Math.abs(data[i + 1] - g) + Math.abs(data[i + 2] - b) < 30;
            for (let i = 0; i < data.length; i += 4) {
                if (near(i, [0x1f, 0x5f, 0xbf])) count.space++;
                if (near(i, [0xd2, 0x46, 0x1e])) count.mark++;
                if (near(i, [0x6b, 0x6b, 0x6b])) count.noise++;
            }
            return count;
        });
        for (const [line, pixels] of Object.entries(colours)) assert.ok(pixels > 200, `${line}: ${pixels} pixels`);
        assert.deepEqual(await page.evaluate(() => window.askedOfMicrophone),
            { audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false } });
        const shown = await messagesShown(page);
        assert.ok(shown.length >= 1);
        for (const text of shown) assert.equal(text, MicrophoneText);
        await page.screenshot({ path: screenshot, fullPage: true });
        await page.click('#listen');
        assert.equal(await statusText(page), 'stopped listening');
        assertClean(record);
    });

    // An interface at 192 kHz: the page records at a rate the receiver
    // takes; where the browser offers none, it says so and lets the
    // microphone go.
    test('a microphone at 192 kHz is heard at 48 kHz, or gets words', async () => {
        const at192k = (refuse) => `(() => {
            const Real = window.AudioContext;
            window.AudioContext = class extends Real {
                constructor(options) {
                    if (${refuse} && options && options.sampleRate) throw new Error('no such rate');
                    super(options && options.sampleRate ? options : { ...options, sampleRate: 192000 });
                }
            };
            const asked = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
            navigator.mediaDevices.getUserMedia = async (constraints) => {
                window.microphone = await asked(constraints);
                return window.microphone;
            };
        })()`;
        const heard = await openPage(browser, origin, at192k(false));
        await heard.page.waitForSelector('body[data-ready=true]');
        await heard.page.click('#listen');
        await heard.page.waitForFunction(() => document.getElementById('status').textContent.startsWith('listening at'));
        assert.equal(await statusText(heard.page), 'listening at 48000 Hz');
        await heard.page.waitForSelector('#messages .message', { timeout: 40000 });
        assert.equal((await messagesShown(heard.page))[0], MicrophoneText);
        await heard.page.close();
        const refused = await openPage(browser, origin, at192k(true));
        await refused.page.waitForSelector('body[data-ready=true]');
        await refused.page.click('#listen');
        await refused.page.waitForFunction(() => document.getElementById('status').textContent !== '');
        assert.match(await statusText(refused.page), /^the microphone runs at 192000 Hz and this browser records it at no rate/);
        assert.equal(await refused.page.$eval('#listen', (b) => b.getAttribute('aria-pressed')), 'false');
        assert.deepEqual(await refused.page.evaluate(() => window.microphone.getTracks().map((t) => t.readyState)), ['ended']);
        await refused.page.close();
    });

    // A browser of its own: the fake prompt above accepts every request.
    test('a refused microphone gets words', async () => {
        const refusing = await launch(['--use-fake-device-for-media-stream']);
        try {
            const cdp = await refusing.target().createCDPSession();
            await cdp.send('Browser.setPermission', { origin, permission: { name: 'microphone' }, setting: 'denied' });
            const { page } = await openPage(refusing, origin);
            await page.click('#listen');
            await page.waitForFunction(() => document.getElementById('status').textContent !== '');
            assert.equal(await statusText(page), 'the microphone was refused');
            assert.equal(await page.$eval('#listen', (b) => b.getAttribute('aria-pressed')), 'false');
        } finally {
            await refusing.close();
        }
    });
});

// The page's plain calls over the npm package's module (quorveltext2wav.js,
// web/package/, with quorvel.js beside it): the encoder's WAV file for a
// text, and receivers that take float samples and give messages. Used by the
// page (encoding) and the receiving worker. Failures come back as words.
export async function loadCodec() {
    // Imported here, not above: a browser that cannot instantiate the module
    // gets words from loadCodec's caller rather than a failed page.
    const q = await import('./quorveltext2wav.js');

    // The WAV file's bytes for `text`, or the host's words for why there is none.
    function encode(text) {
        try {
            return { wav: q.encode(text) };
        } catch (failure) {
            return { words: failure.message };
        }
    }

    // A message as the page shows it.
    const shown = (m) => ({
        text: m.text,
        shown: m.shown,
        startSeconds: m.start_seconds,
        endSeconds: m.end_seconds,
        confidence: m.confidence,
        snrDb: m.snr_db,
        rateRatio: m.rate_ratio,
        channel: m.channel,
        toneLevelDbfs: m.tone_level_dbfs,
    });

    // A receiver of `channels` interleaved channels at `sampleRate`, or words.
    function createReceiver(sampleRate, channels) {
        let r;
        try {
            r = new q.Receiver(sampleRate, channels);
        } catch (failure) {
            return { words: failure.message };
        }
        return {
            receiver: {
                // Pushes interleaved samples; gives the messages they completed.
                push: (samples) => r.push(samples).map(shown),
                // The end of the stream: the last messages, and what was heard.
                finish: () => {
                    const messages = r.flush().map(shown);
                    return { messages, heard: r.heard };
                },
                destroy: () => r.close(),
            },
        };
    }

    return { longest: q.longestMessage, encode, createReceiver };
}

// Types of the quorveltext2wav module (index.js).

/** The longest message, in bytes of UTF-8 (1999). */
export declare const longestMessage: number;

/** A message the receiver found: the fields of `text2wav receive --json`. */
export interface Message {
    /** The payload as UTF-8 text, bytes that form no character as U+FFFD, controls kept. */
    readonly text: string;
    /** Where the message starts and ends in the recording, in seconds from its first sample. */
    readonly start_seconds: number;
    readonly end_seconds: number;
    /** How sure the receiver is of the text, 0 ... 1. */
    readonly confidence: number;
    /** The tones' strength over the noise between them, in dB. */
    readonly snr_db: number;
    /** The recording's speed against the format's (1.01: played 1 % fast). */
    readonly rate_ratio: number;
    /** The channel the message was heard on, from 0. */
    readonly channel: number;
    /** The tones' level, in dB of full scale. */
    readonly tone_level_dbfs: number;
    /** The mean and the smallest decision margin of the frame's bits, 0 ... 1. */
    readonly mean_margin: number;
    readonly min_margin: number;
    /** The text as `text2wav receive` prints it: controls as U+FFFD too. Not enumerable. */
    readonly shown: string;
}

/**
 * The WAV file for `text`, byte for byte the one `text2wav encode` writes.
 * Throws an Error in the host's words for a text over 1999 bytes of UTF-8
 * or one with U+0000; an unpaired surrogate is sent as U+FFFD.
 */
export declare function encode(text: string): Uint8Array;

/**
 * The text of a WAV file as `text2wav decode` reads it: 8000 Hz, the signal
 * from the first sample on. Throws an Error in decode's words when the file
 * gives no text.
 */
export declare function decode(wav: Uint8Array | ArrayBuffer | ArrayBufferView): string;

/** Every message in a whole recording of interleaved channels, as `text2wav receive --json` finds them. */
export declare function receive(samples: Float32Array | Float64Array | ArrayLike<number>, sampleRate: number,
    channels?: number): Message[];

/** A streaming receiver: samples in, each message out as soon as it ends. */
export declare class Receiver {
    /** Throws an Error in the receiver's words for a rate outside 8000 ... 96000 Hz or channels outside 1 ... 8. */
    constructor(sampleRate: number, channels?: number);
    /** Pushes interleaved samples (full scale ±1): the messages they completed, oldest first. */
    push(samples: Float32Array | Float64Array | ArrayLike<number>): Message[];
    /** The stream has ended: the last messages. Samples pushed after it are refused. */
    flush(): Message[];
    /** After flush: what was heard, in `text2wav receive`'s words for a sound that gave no message. */
    readonly heard: string;
    /** Releases the receiver's memory now instead of when it is collected. */
    close(): void;
}

// A host of a simulator stream on libwebrtc (the npm package @roamhq/wrtc): it offers one video
// track of a red picture, 30 frames a second, and an ordered "touch-input" channel made before
// the offer, and reports every message the viewer sends on that channel. Signalling is one JSON
// object per line on standard input and output:
//   out: {"offer": SessionDescription} {"candidate": ICECandidate} {"input": message text}
//   in:  {"answer": SessionDescription} {"candidate": ICECandidate}
// Usage: node wrtc_host.js NODE_MODULES STUN_URL WIDTH HEIGHT
'use strict';
const path = require('path');
const { send, signal } = require('./signalling');

const [modules, stunURL, widthText, heightText] = process.argv.slice(2);
const { RTCPeerConnection, MediaStream, nonstandard } = require(path.join(modules, '@roamhq/wrtc'));
const width = Number(widthText);
const height = Number(heightText);

const connection = new RTCPeerConnection({ iceServers: [{ urls: stunURL }] });
const source = new nonstandard.RTCVideoSource();
const track = source.createTrack();
connection.addTrack(track, new MediaStream([track]));
const channel = connection.createDataChannel('touch-input', { ordered: true });
channel.onmessage = ({ data }) => send({ input: String(data) });

// Red in I420: the luma plane, then the two quarter-size chroma planes.
const lumaSize = width * height;
const picture = new Uint8ClampedArray(lumaSize * 3 / 2);
picture.fill(81, 0, lumaSize);
picture.fill(90, lumaSize, lumaSize + lumaSize / 4);
picture.fill(240, lumaSize + lumaSize / 4);
const timer = setInterval(() => source.onFrame({ width, height, data: picture }), 33);

const enqueue = signal(
    connection,
    (answer) => connection.setRemoteDescription({ type: 'answer', sdp: answer.sdp }),
    () => {
        clearInterval(timer);
        track.stop();
    });
enqueue(async () => {
    const offer = await connection.createOffer();
    await connection.setLocalDescription(offer);
    send({ offer: { sdp: offer.sdp, type: 'offer' } });
});

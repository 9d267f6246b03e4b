// The line signalling both libwebrtc ends speak with the test: one JSON object per line on
// standard input and output, the descriptions and candidates in the stream's own forms.
'use strict';
const readline = require('readline');

const send = (message) => process.stdout.write(JSON.stringify(message) + '\n');

// Sends the connection's candidates; applies the other end's description (given to
// `onDescription`, which answers it when it is an offer) and candidates, those that come before
// the description once it is set. The end of input closes the connection and ends the program,
// after `onEnd`.
function signal(connection, onDescription, onEnd) {
    const pending = [];
    let described = false;
    connection.onicecandidate = ({ candidate }) => {
        if (candidate && candidate.candidate)
            send({ candidate: { candidate: candidate.candidate, sdpMLineIndex: candidate.sdpMLineIndex, sdpMid: candidate.sdpMid || undefined } });
    };
    async function receive(message) {
        const description = message.offer || message.answer;
        if (description) {
            await onDescription(description);
            described = true;
            for (const candidate of pending.splice(0))
                await connection.addIceCandidate(candidate);
        } else if (message.candidate) {
            const candidate = { candidate: message.candidate.candidate, sdpMLineIndex: message.candidate.sdpMLineIndex };
            if (message.candidate.sdpMid !== undefined)
                candidate.sdpMid = message.candidate.sdpMid;
            if (described)
                await connection.addIceCandidate(candidate);
            else
                pending.push(candidate);
        }
    }
    // One line at a time, in order.
    let queue = Promise.resolve();
    const lines = readline.createInterface({ input: process.stdin });
    lines.on('line', (line) => {
        queue = queue.then(() => receive(JSON.parse(line))).catch((error) => process.stderr.write(`${error}\n`));
    });
    lines.on('close', () => {
        onEnd();
        connection.close();
        process.exit(0);
    });
    return (step) => {
        queue = queue.then(step).catch((error) => process.stderr.write(`${error}\n`));
    };
}

module.exports = { send, signal };

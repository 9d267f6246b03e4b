// Reads a project.pbxproj with the npm "xcode" parser and prints what the peer test compares:
// each native target's name, product type, build phase kinds, embed phases, configurations with their
// settings, and the full path of every file reference (below the source root given).
const path = require('path');
const [modules, file, sourceRoot] = process.argv.slice(2);
const xcode = require(path.join(modules, 'xcode'));

const project = xcode.project(file);
project.parseSync();
const objects = project.hash.project.objects;

// The parser keeps the quotes of quoted strings; the text is what lies between them.
function text(value) {
    if (typeof value !== 'string') return String(value);
    if (value.length >= 2 && value.startsWith('"') && value.endsWith('"'))
        return JSON.parse(value);
    return value;
}
function object(id) {
    for (const isa of Object.keys(objects)) {
        const table = objects[isa];
        if (table[id] && typeof table[id] === 'object') return table[id];
    }
    return undefined;
}
const parents = {};
for (const isa of ['PBXGroup', 'PBXVariantGroup']) {
    for (const [id, group] of Object.entries(objects[isa] || {})) {
        if (typeof group !== 'object') continue;
        for (const child of group.children || []) parents[child.value] = id;
    }
}
function fullPath(id) {
    const parts = [];
    for (let current = id; ;) {
        const element = object(current);
        if (element.path !== undefined) parts.unshift(text(element.path));
        const tree = element.sourceTree === undefined ? '<group>' : text(element.sourceTree);
        if (tree === '<group>') {
            if (parents[current] === undefined) return path.normalize(path.join(sourceRoot, ...parts));
            current = parents[current];
            continue;
        }
        if (tree === 'SOURCE_ROOT') return path.normalize(path.join(sourceRoot, ...parts));
        if (tree === '<absolute>') return path.normalize(path.join('/', ...parts));
        return null;
    }
}

const root = object(project.hash.project.rootObject);
const targets = root.targets.map(({ value }) => {
    const target = object(value);
    const list = object(target.buildConfigurationList);
    const configurations = {};
    for (const { value: id } of list.buildConfigurations) {
        const configuration = object(id);
        const settings = {};
        for (const [key, setting] of Object.entries(configuration.buildSettings))
            settings[text(key)] = Array.isArray(setting) ? setting.map(text) : text(setting);
        configurations[text(configuration.name)] = settings;
    }
    const embeds = target.buildPhases
        .map(({ value: id }) => object(id))
        .filter((phase) => phase.isa === 'PBXCopyFilesBuildPhase')
        .map((phase) => ({
            dstSubfolderSpec: text(phase.dstSubfolderSpec),
            files: phase.files.map(({ value: id }) => object(id)).filter((file) => file.fileRef !== undefined)
                .map((file) => text(object(file.fileRef).path)),
        }));
    return {
        name: text(target.name),
        productType: text(target.productType),
        phases: target.buildPhases.map(({ value: id }) => object(id).isa),
        embeds,
        configurations,
    };
});
const files = Object.entries(objects.PBXFileReference || {})
    .filter(([, element]) => typeof element === 'object')
    .map(([id]) => fullPath(id))
    .filter((p) => p !== null)
    .sort();
process.stdout.write(JSON.stringify({ targets, files }));

// Peer for pdf_bench: two one-page invoices to an A4 sheet with a tiled text watermark, a picture stamp and
// a caption, every source page placed as a form XObject whose content is the page's stream as stored.
// mutool run pdf_nup.js OUT SEAL IN...
var out = new PDFDocument();
var font = out.addSimpleFont(new Font("Helvetica"), "Latin");
var seal = out.addImage(new Image(scriptArgs[1]));
var W = 595.276, H = 841.89, HALF = H / 2;
function formOf(file) {
	var src = new PDFDocument(file);
	var map = out.newGraftMap();
	var page = src.findPage(0);
	var box = page.get("MediaBox");
	var contents = page.get("Contents");
	if (contents.isArray() && contents.length == 1)
		contents = contents.get(0);
	var dict = { Type: "XObject", Subtype: "Form", BBox: map.graftObject(box),
		Resources: map.graftObject(page.get("Resources")) };
	var form;
	if (contents.isArray()) {
		// Several streams can only be joined decoded.
		var data = new Buffer();
		for (var i = 0; i < contents.length; ++i)
			data.writeBuffer(contents.get(i).readStream());
		form = out.addStream(data, dict);
	} else {
		// One stream is copied as stored, filters and all, as the composer does.
		var filter = contents.get("Filter");
		if (filter && !filter.isNull())
			dict.Filter = map.graftObject(filter);
		var parms = contents.get("DecodeParms");
		if (parms && !parms.isNull())
			dict.DecodeParms = map.graftObject(parms);
		form = out.addRawStream(contents.readRawStream(), dict);
	}
	return { form: form, w: box.get(2) - box.get(0), h: box.get(3) - box.get(1), name: file };
}
var pending = [];
function flush() {
	var xobjects = { Seal: seal };
	var content = "";
	for (var i = 0; i < pending.length; ++i) {
		var p = pending[i], s = Math.min(W / p.w, HALF / p.h), y = i == 0 ? HALF : 0;
		xobjects["P" + i] = p.form;
		content += "q " + s + " 0 0 " + s + " 0 " + y + " cm /P" + i + " Do Q\n";
		content += "q 0.75 g BT /F 17 Tf\n";
		for (var ty = 30; ty < HALF; ty += 140)
			for (var tx = 20; tx < W; tx += 220)
				content += "0.866 0.5 -0.5 0.866 " + tx + " " + (y + ty) + " Tm (COPY SAMPLE) Tj\n";
		content += "ET Q\n";
		content += "q 68 0 0 68 " + (W - 78) + " " + (y + 10) + " cm /Seal Do Q\n";
		content += "q 0 0 1 rg BT /F 6 Tf 57 " + (y + HALF - 60) + " Td (" + p.name.replace(/[()\\]/g, "") + ") Tj ET Q\n";
	}
	var resources = out.addObject({ XObject: xobjects, Font: { F: font } });
	out.insertPage(-1, out.addPage([0, 0, W, H], 0, resources, content));
	pending = [];
}
for (var a = 2; a < scriptArgs.length; ++a) {
	pending.push(formOf(scriptArgs[a]));
	if (pending.length == 2)
		flush();
}
if (pending.length > 0)
	flush();
out.save(scriptArgs[0], "compress");

// Peer for cmdline_bench: each one-page invoice on a sheet of its own, as the program's default settings
// arrange a run of invoices to PDF: the sheet 3 mm larger than the invoice each way, the invoice placed 1.5 mm
// in from its corner, no overlays; every source page placed as a form XObject whose content is the page's
// stream as stored.
// mutool run pdf_sheets.js OUT IN...
var out = new PDFDocument();
var MARGIN = 3 / 25.4 * 72;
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
	return { form: form, w: box.get(2) - box.get(0), h: box.get(3) - box.get(1) };
}
for (var a = 1; a < scriptArgs.length; ++a) {
	var p = formOf(scriptArgs[a]);
	var W = p.w + MARGIN, H = p.h + MARGIN;
	var content = "q 0 0 " + W + " " + H + " re W n 1 0 0 1 " + MARGIN / 2 + " " + MARGIN / 2 + " cm /Fx0 Do Q\n";
	var resources = out.addObject({ XObject: { Fx0: p.form } });
	out.insertPage(-1, out.addPage([0, 0, W, H], 0, resources, content));
}
out.save(scriptArgs[0], "compress");

/*
 * Turns pixels into channels of 0 to 255 through the masks the image carries, so that the same
 * searches work on captures of different depths. The searches for the largest rectangle give each
 * pixel a key and share one pass over the keys; FindFillRectangle then asks for an exact size and
 * a clear border. The close button is found without a colour known beforehand, from the commonest
 * pixel above the window. PNG and PPM files are read into one layout, red in the top byte of 24
 * bits.
 */
#include "image.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "expected.h"

namespace fv {

bool Uniform(const Image &image, unsigned long pixel)
{
	// Without this an image with no pixels would pass as uniform in any colour.
	if (image.pixels.empty())
		return false;
	for (unsigned long p : image.pixels)
		if (p != pixel)
			return false;
	return true;
}

unsigned Channel(unsigned long pixel, unsigned long mask)
{
	// A zero mask would keep the loop below from ending, and then divide by zero.
	if (mask == 0)
		return 0;
	int shift = 0;
	while (!(mask & 1)) {
		mask >>= 1;
		++shift;
	}
	// Rounded down: with the mask 0xf800 the shift is 11 and the mask becomes 31, so a stored 16
	// gives 16 * 255 / 31 = 131.
	return static_cast<unsigned>(((pixel >> shift) & mask) * 255 / mask);
}

namespace {

// The shift and the width of a channel's mask.
void MaskBits(unsigned long mask, int *shift, int *bits)
{
	// A zero mask gives shift 0 and 0 bits; the width counted is that of the lowest unbroken run
	// of ones.
	for (*shift = 0; mask && !(mask & 1); ++*shift)
		mask >>= 1;
	for (*bits = 0; mask & 1; ++*bits)
		mask >>= 1;
}

bool Near(unsigned channel, int want, int tolerance)
{
	// Signed, as an unsigned difference would wrap for a channel below the wanted value.
	int d = static_cast<int>(channel) - want;
	return d <= tolerance && -d <= tolerance;
}

} // namespace

bool IsFill(const Image &image, unsigned long pixel)
{
	// A 5-bit channel moves in steps of about 8 of 255, a 6-bit one in steps of about 4, so green
	// is held to half the tolerance.
	return Near(Channel(pixel, image.red_mask), expected::kRed, expected::kTolerance) &&
	       Near(Channel(pixel, image.green_mask), expected::kGreen, expected::kTolerance / 2) &&
	       Near(Channel(pixel, image.blue_mask), expected::kBlue, expected::kTolerance);
}

unsigned long FillPixel(const Image &image)
{
	auto widen = [](unsigned v, int bits) {
		// At 5 bits 60 keeps 7, and 7 << 3 | 7 >> 2 gives 57; at 6 bits 120 keeps 30 and gives
		// 121.
		unsigned kept = v >> (8 - bits);
		return (kept << (8 - bits) | kept >> (2 * bits - 8)) & 0xff;
	};
	const unsigned rgb[3] = {widen(expected::kRed, 5), widen(expected::kGreen, 6), widen(expected::kBlue, 5)};
	const unsigned long masks[3] = {image.red_mask, image.green_mask, image.blue_mask};
	unsigned long pixel = 0;
	for (int i = 0; i < 3; ++i) {
		int shift, bits;
		MaskBits(masks[i], &shift, &bits);
		// Cuts the widened value to the mask's width, so 57 in a 5-bit channel is 7 again.
		// Channels must be at most 8 bits wide, or the shift would be negative.
		pixel |= static_cast<unsigned long>(rgb[i] >> (8 - bits)) << shift;
	}
	return pixel;
}

bool FindFill(const Image &image, int *x, int *y, int *width, int *height)
{
	// The box starts inside out, so the first fill pixel sets all four sides, and x1 stays -1 when
	// there is none.
	int x0 = image.width, y0 = image.height, x1 = -1, y1 = -1;
	for (int row = 0; row < image.height; ++row)
		for (int col = 0; col < image.width; ++col)
			if (IsFill(image, image.pixels[static_cast<size_t>(row) * image.width + col])) {
				x0 = col < x0 ? col : x0;
				x1 = col > x1 ? col : x1;
				y0 = row < y0 ? row : y0;
				y1 = row > y1 ? row : y1;
			}
	if (x1 < 0)
		return false;
	*x = x0;
	*y = y0;
	*width = x1 - x0 + 1;
	*height = y1 - y0 + 1;
	// The box is stored before this check because DescribeFill reports it even when other colours
	// are found inside.
	for (int row = y0; row <= y1; ++row)
		for (int col = x0; col <= x1; ++col)
			if (!IsFill(image, image.pixels[static_cast<size_t>(row) * image.width + col]))
				return false;
	return true;
}

namespace {

// The largest rectangle of pixels of one key, the key of each pixel given
// (0 for pixels of none): row by row, the height of the run of one key ending
// at each pixel, then within each run of one key along the row the largest
// rectangle under those heights (the histogram's stack method).
Patch Largest(const Image &image, const std::vector<unsigned long> &keys)
{
	Patch best;
	std::vector<int> up(static_cast<size_t>(image.width), 0);
	std::vector<int> stack;
	auto at = [&](int row, int col) { return keys[static_cast<size_t>(row) * image.width + col]; };
	for (int row = 0; row < image.height; ++row) {
		// up still holds the heights of the row above; a change of key starts again at 1.
		for (int col = 0; col < image.width; ++col)
			up[col] = row > 0 && at(row, col) == at(row - 1, col) ? up[col] + 1 : 1;
		for (int start = 0, end; start < image.width; start = end) {
			for (end = start + 1; end < image.width && at(row, end) == at(row, start);)
				++end;
			if (at(row, start) == 0)
				continue;
			stack.clear();
			// The extra step at end has height 0, which empties the stack, so rectangles reaching
			// the run's last column are measured too.
			for (int col = start; col <= end; ++col) {
				int height = col < end ? up[col] : 0;
				// Columns at least as high as this one end here. Of equal heights the last one
				// popped spans the full width, so dropping the earlier ones loses nothing.
				while (!stack.empty() && up[stack.back()] >= height) {
					int top = stack.back();
					stack.pop_back();
					int left = stack.empty() ? start : stack.back() + 1;
					// For heights 2, 3, 1 from column 0, the third column pops 3 * 1 = 3 and then
					// 2 * 2 = 4; the end pops 1 * 3 = 3, so the 2x2 rectangle wins. Equal areas
					// keep the first found.
					if (static_cast<long>(up[top]) * (col - left) > static_cast<long>(best.width) * best.height) {
						best.x = left;
						best.y = row - up[top] + 1;
						best.width = col - left;
						best.height = up[top];
						// Taken from the start of the run: exact when keys stand for single
						// values, but for LargestFill just one of the shades accepted as fill,
						// perhaps from left of the rectangle.
						best.pixel = image.pixels[static_cast<size_t>(row) * image.width + start];
					}
				}
				stack.push_back(col);
			}
		}
	}
	return best;
}

} // namespace

Patch LargestUniform(const Image &image, const unsigned long *except)
{
	std::vector<unsigned long> keys(image.pixels.size());
	// The 1 added keeps pixel value 0 apart from key 0, which Largest skips.
	for (size_t i = 0; i < keys.size(); ++i)
		keys[i] = except && image.pixels[i] == *except ? 0 : image.pixels[i] + 1;
	return Largest(image, keys);
}

Patch LargestFill(const Image &image)
{
	std::vector<unsigned long> keys(image.pixels.size());
	// Key 1 for every accepted shade, so slightly different fill pixels join in one rectangle.
	for (size_t i = 0; i < keys.size(); ++i)
		keys[i] = IsFill(image, image.pixels[i]);
	return Largest(image, keys);
}

bool FindFillRectangle(const Image &image, int width, int height, int *x, int *y)
{
	Patch fill = LargestFill(image);
	if (fill.width != width || fill.height != height)
		return false;
	auto is_fill = [&](int col, int row) {
		// Beyond the image counts as not fill, so a window flush with the output's edge can still
		// be found.
		return col >= 0 && row >= 0 && col < image.width && row < image.height &&
		       IsFill(image, image.pixels[static_cast<size_t>(row) * image.width + col]);
	};
	// From one column left of the rectangle to one right of it, so the four corners are checked as
	// well.
	for (int col = fill.x - 1; col <= fill.x + width; ++col)
		if (is_fill(col, fill.y - 1) || is_fill(col, fill.y + height))
			return false;
	for (int row = fill.y; row < fill.y + height; ++row)
		if (is_fill(fill.x - 1, row) || is_fill(fill.x + width, row))
			return false;
	*x = fill.x;
	*y = fill.y;
	return true;
}

std::string DescribeColour(const Image &image, unsigned long pixel)
{
	return "rgb(" + std::to_string(Channel(pixel, image.red_mask)) + "," +
	       std::to_string(Channel(pixel, image.green_mask)) + "," + std::to_string(Channel(pixel, image.blue_mask)) +
	       ")";
}

std::string DescribeFill(const Image &image)
{
	int x, y, w, h;
	if (image.pixels.empty())
		return "no capture";
	std::string size = std::to_string(image.width) + "x" + std::to_string(image.height);
	if (FindFill(image, &x, &y, &w, &h))
		return "a " + std::to_string(w) + "x" + std::to_string(h) + " fill-colour rectangle at " +
		       std::to_string(x) + "," + std::to_string(y) + " of the " + size + " image";
	size_t fill = 0;
	for (unsigned long p : image.pixels)
		fill += IsFill(image, p);
	// FindFill has left the fill-colour pixels' bounding box, when there are any.
	std::string box = fill == 0 ? "" : " in a " + std::to_string(w) + "x" + std::to_string(h) + " box at " +
	                                       std::to_string(x) + "," + std::to_string(y);
	auto patch = [&](const Patch &p) {
		return std::to_string(p.width) + "x" + std::to_string(p.height) + " of " + DescribeColour(image, p.pixel) +
		       " at " + std::to_string(p.x) + "," + std::to_string(p.y);
	};
	Patch largest = LargestUniform(image);
	// Stays empty when the whole image is one colour, and the message then leaves this part out.
	Patch other = LargestUniform(image, &largest.pixel);
	return "no uniform fill-colour rectangle in the " + size + " image (" + std::to_string(fill) +
	       " fill-colour pixels" + box + "); its largest uniform rectangle is " + patch(largest) +
	       (other.width ? ", the largest of another colour " + patch(other) : "");
}

bool CloseButtonAt(const Image &image, int x, int y, int width, int *button_x, int *button_y)
{
	// A title bar is a few dozen rows at most: rows of its colour further
	// up are the desktop's. A mark is a pixel further from the bar's colour
	// than its antialiasing; a button is no dot.
	const int kMostRows = 64, kFewestRows = 8, kMark = 48, kSmallest = 5;
	// At least 9 rows must lie above the window, which also keeps the row y - 3 read below inside
	// the image.
	if (x < 0 || width <= 0 || x + width > image.width || y < kFewestRows + 1 || y > image.height)
		return false;
	auto at = [&](int col, int row) { return image.pixels[static_cast<size_t>(row) * image.width + col]; };
	auto apart = [&](unsigned long a, unsigned long b) {
		int d = 0;
		for (unsigned long mask : {image.red_mask, image.green_mask, image.blue_mask}) {
			int c = static_cast<int>(Channel(a, mask)) - static_cast<int>(Channel(b, mask));
			d += c < 0 ? -c : c;
		}
		// The sum over three channels, 0 to 765: greys 200 and 180 are 60 apart, more than kMark,
		// so one is a mark on the other.
		return d;
	};
	// The bar's colour: the commonest of a row just above the window and its
	// edge (a line, a shadow) on it.
	std::map<unsigned long, int> counts;
	for (int col = x; col < x + width; ++col)
		++counts[at(col, y - 3)];
	unsigned long bar = 0;
	int most = 0;
	// On a tie the lower pixel value wins, as the map is in order and only a greater count
	// replaces it.
	for (const auto &[pixel, count] : counts)
		if (count > most) {
			bar = pixel;
			most = count;
		}
	// Its rows: up from there while most of a row is of that colour.
	auto of_bar = [&](int row) {
		int n = 0;
		for (int col = x; col < x + width; ++col)
			n += apart(at(col, row), bar) <= kMark;
		// More than half, so that a title and buttons may cover part of the row.
		return 2 * n > width;
	};
	// The two rows next to the window belong to the bar unchecked, as an edge line or shadow may
	// colour them.
	int top = y - 2;
	while (top > 0 && y - top < kMostRows && of_bar(top - 1))
		--top;
	// Reaching kMostRows means the colour did not end where a bar would; heights of 8 to 63 rows
	// pass.
	if (y - top < kFewestRows || y - top >= kMostRows)
		return false;
	// The marks in it, each a region of 8-connected pixels: the rightmost
	// that touches no edge of the bar.
	const int rows = y - top;
	std::vector<char> seen(static_cast<size_t>(rows) * width, 0);
	auto mark = [&](int col, int row) {
		// The bounds come first, so neighbours outside the bar can be asked about without reading
		// past the pixels or seen.
		return col >= x && col < x + width && row >= top && row < y && apart(at(col, row), bar) > kMark;
	};
	int best_right = -1;
	std::vector<std::pair<int, int>> stack;
	// Going leftwards, a region is first met at its rightmost column, so the first one accepted is
	// the rightmost.
	for (int col = x + width - 1; col >= x; --col)
		for (int row = top; row < y; ++row) {
			char &s = seen[static_cast<size_t>(row - top) * width + (col - x)];
			if (s || !mark(col, row))
				continue;
			s = 1;
			int left = col, right = col, up = row, down = row;
			stack.assign(1, {col, row});
			while (!stack.empty()) {
				auto [c, r] = stack.back();
				stack.pop_back();
				left = c < left ? c : left;
				right = c > right ? c : right;
				up = r < up ? r : up;
				down = r > down ? r : down;
				for (int dc = -1; dc <= 1; ++dc)
					for (int dr = -1; dr <= 1; ++dr)
						if (mark(c + dc, r + dr) &&
						    !seen[static_cast<size_t>(r + dr - top) * width + (c + dc - x)]) {
							// Marked when pushed, not when popped, so each pixel is on the stack
							// at most once.
							seen[static_cast<size_t>(r + dr - top) * width + (c + dc - x)] = 1;
							stack.push_back({c + dc, r + dr});
						}
			}
			// Rules out what runs into the bar's border, such as rounded corners or a line above
			// the window.
			bool edge = left == x || right == x + width - 1 || up == top || down == y - 1;
			// The size is that of the region's bounding box, so a thin diagonal cross counts as
			// large; columns 300 to 310 put the centre at 305.
			if (!edge && right - left + 1 >= kSmallest && down - up + 1 >= kSmallest && right > best_right) {
				best_right = right;
				*button_x = (left + right) / 2;
				*button_y = (up + down) / 2;
			}
		}
	return best_right >= 0;
}

Image Crop(const Image &image, int x, int y, int width, int height)
{
	// Copied whole for its depth and masks. The rectangle must lie inside the image, as nothing
	// here clips it.
	Image part = image;
	part.width = width;
	part.height = height;
	part.pixels.clear();
	for (int row = y; row < y + height; ++row)
		for (int col = x; col < x + width; ++col)
			part.pixels.push_back(image.pixels[static_cast<size_t>(row) * image.width + col]);
	return part;
}

bool WritePng(const Image &image, const std::string &path, std::string *error)
{
	FILE *file = fopen(path.c_str(), "wb");
	if (!file) {
		*error = path + ": " + strerror(errno);
		return false;
	}
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png ? png_create_info_struct(png) : nullptr;
	// libpng reports an error by jumping back to this setjmp, which then returns nonzero, so
	// failures in the calls below end here too. With png null, info is null and the jump buffer is
	// not touched.
	if (!info || setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		fclose(file);
		*error = path + ": PNG encoding failed";
		return false;
	}
	png_init_io(png, file);
	png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
	             PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_write_info(png, info);
	std::vector<png_byte> row(static_cast<size_t>(image.width) * 3);
	for (int y = 0; y < image.height; ++y) {
		for (int x = 0; x < image.width; ++x) {
			unsigned long p = image.pixels[static_cast<size_t>(y) * image.width + x];
			row[x * 3] = static_cast<png_byte>(Channel(p, image.red_mask));
			row[x * 3 + 1] = static_cast<png_byte>(Channel(p, image.green_mask));
			row[x * 3 + 2] = static_cast<png_byte>(Channel(p, image.blue_mask));
		}
		png_write_row(png, row.data());
	}
	png_write_end(png, nullptr);
	png_destroy_write_struct(&png, &info);
	// Closing writes out what stdio still buffers, so a full disk may show only here.
	return fclose(file) == 0;
}

bool ReadPng(const std::string &path, Image *image, std::string *error)
{
	png_image png = {};
	png.version = PNG_IMAGE_VERSION;
	std::vector<unsigned char> rgb;
	if (png_image_begin_read_from_file(&png, path.c_str())) {
		// Asking for RGB makes libpng convert palette, grey and 16-bit files to three 8-bit
		// channels.
		png.format = PNG_FORMAT_RGB;
		rgb.resize(PNG_IMAGE_SIZE(png));
		if (png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
			*image = Image{static_cast<int>(png.width), static_cast<int>(png.height), 24, 0xff0000, 0xff00, 0xff, {}};
			for (size_t i = 0; i < rgb.size(); i += 3)
				image->pixels.push_back(static_cast<unsigned long>(rgb[i]) << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
			return true;
		}
	}
	*error = path + ": " + png.message;
	png_image_free(&png);
	return false;
}

bool ReadPpm(const std::string &data, Image *image)
{
	int width, height, max, header;
	// %n stores how many characters were read but is not counted in the result, hence 3.
	if (sscanf(data.c_str(), "P6 %d %d %d%n", &width, &height, &max, &header) != 3 || max != 255 || width <= 0 ||
	    height <= 0)
		return false;
	// One whitespace after the header, then the RGB bytes.
	size_t at = static_cast<size_t>(header) + 1;
	// "P6 2 1 255" is 10 characters, so the pixels start at 11 and a 2x1 image needs 17 bytes.
	// Bytes after the pixels are ignored.
	if (data.size() < at + static_cast<size_t>(width) * height * 3)
		return false;
	*image = Image();
	image->width = width;
	image->height = height;
	image->depth = 24;
	image->red_mask = 0xff0000;
	image->green_mask = 0xff00;
	image->blue_mask = 0xff;
	image->pixels.resize(static_cast<size_t>(width) * height);
	const unsigned char *p = reinterpret_cast<const unsigned char *>(data.data()) + at;
	for (size_t i = 0; i < image->pixels.size(); ++i, p += 3)
		image->pixels[i] = static_cast<unsigned long>(p[0]) << 16 | p[1] << 8 | p[2];
	return true;
}

} // namespace fv

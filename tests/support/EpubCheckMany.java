// SPDX-License-Identifier: GPL-3.0-or-later
// Checks each EPUB named on the command line as `epubcheck BOOK` does, all in one Java virtual
// machine: starting the machine and loading the checker take seconds, checking a small book a
// fraction of one. Each book's report sits between two marker lines, the second with the
// checker's exit status for it; the program exits with 0 when every book passed.
import com.adobe.epubcheck.tool.EpubChecker;

public final class EpubCheckMany {
    public static void main(String[] args) {
        // One stream, so that each book's messages stay between its markers.
        System.setErr(System.out);
        int failed = 0;
        for (String book : args) {
            System.out.println("@@epubcheck-book " + book);
            final int status = new EpubChecker().run(new String[] {book});
            System.out.println("@@epubcheck-status " + status);
            if (status != 0) {
                ++failed;
            }
        }
        System.out.flush();
        System.exit(failed == 0 ? 0 : 1);
    }
}

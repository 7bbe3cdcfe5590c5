<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>BatchMode</name>
    <message>
        <source>%1 %2 of %3</source>
        <translation>%1 %2 von %3</translation>
    </message>
    <message>
        <source>Use --output DIR to choose a folder.</source>
        <translation>Mit --output ORDNER wählen Sie einen Ordner.</translation>
    </message>
    <message>
        <source>The output folder &quot;%1&quot; is not a folder</source>
        <translation>Der Ausgabeordner „%1“ ist kein Ordner</translation>
    </message>
    <message>
        <source>The output folder &quot;%1&quot; does not exist</source>
        <translation>Den Ausgabeordner „%1“ gibt es nicht</translation>
    </message>
    <message>
        <source>Cancelled: %1 pictures were not written, from these files:</source>
        <translation>Abgebrochen: %1 Bilder wurden nicht geschrieben, aus diesen Dateien:</translation>
    </message>
    <message>
        <source>Cancelled: %1 of %2 files were not read.</source>
        <translation>Abgebrochen: %1 von %2 Dateien wurden nicht gelesen.</translation>
    </message>
    <message>
        <source>wrote %1 files to %2</source>
        <translation>%1 Dateien nach %2 geschrieben</translation>
    </message>
    <message>
        <source>; 1 file failed</source>
        <translation>; 1 Datei fehlgeschlagen</translation>
    </message>
    <message>
        <source>; %1 files failed</source>
        <translation>; %1 Dateien fehlgeschlagen</translation>
    </message>
    <message>
        <source>Reading and writing</source>
        <translation>Lesen und Schreiben</translation>
    </message>
    <message>
        <source>wrote 1 file to %1</source>
        <translation>1 Datei nach %1 geschrieben</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>--%1: &quot;%2&quot; is not a colour. Give a colour&apos;s name as the colour boxes show it (for example White or Sky Blue) or #RRGGBB</source>
        <translation>--%1: „%2“ ist keine Farbe. Geben Sie den Namen einer Farbe an, wie ihn die Farbfelder zeigen (zum Beispiel White oder Sky Blue), oder #RRGGBB</translation>
    </message>
    <message>
        <source>--%1: &quot;%2&quot; is not a whole number of pixels</source>
        <translation>--%1: „%2“ ist keine ganze Zahl von Pixeln</translation>
    </message>
    <message>
        <source>--%1: &quot;%2&quot; is not a whole number from %3 to %4</source>
        <translation>--%1: „%2“ ist keine ganze Zahl von %3 bis %4</translation>
    </message>
    <message>
        <source>--%1: &quot;%2&quot; is not a box such as 150x116 (each side from 1 to %3)</source>
        <translation>--%1: „%2“ ist kein Rahmen wie 150x116 (jede Seite von 1 bis %3)</translation>
    </message>
    <message>
        <source>--%1: this build&apos;s TIFF library cannot write %2</source>
        <translation>--%1: die TIFF-Bibliothek dieses Programms kann %2 nicht schreiben</translation>
    </message>
    <message>
        <source>--%1: &quot;%2&quot; is not one of none, lzw, deflate, zstd</source>
        <translation>--%1: „%2“ ist keines von none, lzw, deflate, zstd</translation>
    </message>
    <message>
        <source>--%1: Cannot open file &quot;%2&quot;. %3</source>
        <translation>--%1: Die Datei „%2“ lässt sich nicht öffnen. %3</translation>
    </message>
    <message>
        <source>--%1 is an option of --create-and-save</source>
        <translation>--%1 ist eine Option von --create-and-save</translation>
    </message>
    <message>
        <source>-0 tells how the list of --files-from is separated: give --files-from FILE too</source>
        <translation>-0 sagt, wie die Liste von --files-from getrennt ist: geben Sie auch --files-from DATEI an</translation>
    </message>
    <message>
        <source>--output: the folder&apos;s name is empty</source>
        <translation>--output: der Name des Ordners ist leer</translation>
    </message>
    <message>
        <source>--create-and-save needs at least one file</source>
        <translation>--create-and-save braucht mindestens eine Datei</translation>
    </message>
    <message>
        <source>Usage:
  create-thumbnail [--memory-budget SIZE] [FILE...]
      Opens the window, with the pictures of the files in the strip.
  create-thumbnail --create-and-save [OPTIONS] FILE|FOLDER...
      Without a window, writes for every picture of the files what Create &amp; Save
      writes: NAME.tif, the picture at full size as TIFF, and NAME_thumbnail.jpg,
      its thumbnail fitted into 150 x 116 pixels as JPEG of quality 3. NAME is the
      file&apos;s name up to its first &quot;.&quot;; later pictures sharing a NAME (the pages
      of one file among them) are written as NAME-2, NAME-3, ... A folder brings
      its picture files in name order.

Options of --create-and-save (the defaults are those of the window):
  --stretch                 stretch pictures smaller than the box up to it
  --border                  add a one-pixel border
  --border-color COLOR      the border&apos;s colour (default: White)
  --shadow                  add a hard drop shadow
  --shadow-offset N         the shadow&apos;s offset in pixels (default: 4)
  --shadow-color COLOR      the shadow&apos;s colour (default: Black)
  --background-color COLOR  the colour behind the shadow (default: White)
  --quality N               the thumbnail&apos;s JPEG quality, 1 to 100 (default: 3)
  --box WxH                 the box the thumbnail fits into (default: 150x116)
  --thumbnails-only         write the thumbnails only, no full-size TIFF
  --tiff-compression KIND   none, lzw, deflate or zstd (default: none)
  -o, --output DIR          the folder to write into, which must exist
                            (default: the desktop folder)
  -r, --recursive           folders bring the pictures of their subfolders too
  --jobs N                  pictures read and written at once (default: the
                            processors the program may use)
  --files-from FILE         also read the files FILE names, one a line (FILE &quot;-&quot;:
                            standard input); lists longer than a command line
  -0, --null                the names in FILE end with a NUL byte instead
                            (find -print0)
  -q, --quiet               no progress and no summary; failures are still named
  COLOR is a name the colour boxes show (Black, White, Sky Blue, Button Face,
  None, ...; letter case and blanks do not matter) or #RRGGBB.
  Progress is shown on standard error when it is a terminal; every file that
  could not be read or written is named there, and a last line says how many
  files were written where (&quot;wrote 58 files to DIR; 2 files failed&quot;).

Options of both:
  --memory-budget SIZE      memory the pictures read may take, e.g. 1500M or 2G
                            (default: CT_MEMORY_BUDGET, else the smallest of
                            2 GiB and a quarter of the memory and of the
                            cgroup&apos;s memory limit)
  -h, --help                show this text
  -V, --version             show the program&apos;s version

Exit status:
  0  every file was read and written (or the window was closed)
  1  some file could not be read or written
  2  bad usage, or the output folder does not exist
  128+N  ended by signal N (SIGHUP 129, SIGINT 130, SIGTERM 143): the work
     was cancelled and nothing half-written was left
</source>
        <translation>Aufruf:
  create-thumbnail [--memory-budget GRÖSSE] [DATEI...]
      Öffnet das Fenster, mit den Bildern der Dateien in der Leiste.
  create-thumbnail --create-and-save [OPTIONEN] DATEI|ORDNER...
      Schreibt ohne Fenster für jedes Bild der Dateien, was „Alle sichern“
      schreibt: NAME.tif, das Bild in voller Größe als TIFF, und
      NAME_thumbnail.jpg, seine Miniatur in 150 x 116 Pixel eingepasst als JPEG
      der Qualität 3. NAME ist der Name der Datei bis zu ihrem ersten „.“; weitere
      Bilder desselben NAMENS (darunter die Seiten einer Datei) werden als NAME-2,
      NAME-3, ... geschrieben. Ein Ordner bringt seine Bilddateien nach Namen
      geordnet.

Optionen von --create-and-save (die Vorgaben sind die des Fensters):
  --stretch                 Bilder, die kleiner als der Rahmen sind, auf ihn dehnen
  --border                  einen Rahmen von einem Pixel hinzufügen
  --border-color FARBE      die Farbe des Rahmens (Vorgabe: White)
  --shadow                  einen harten Schlagschatten hinzufügen
  --shadow-offset N         der Versatz des Schattens in Pixeln (Vorgabe: 4)
  --shadow-color FARBE      die Farbe des Schattens (Vorgabe: Black)
  --background-color FARBE  die Farbe hinter dem Schatten (Vorgabe: White)
  --quality N               die JPEG-Qualität der Miniatur, 1 bis 100 (Vorgabe: 3)
  --box BxH                 der Rahmen, in den die Miniatur passt (Vorgabe: 150x116)
  --thumbnails-only         nur die Miniaturen schreiben, kein TIFF in voller Größe
  --tiff-compression ART    none, lzw, deflate oder zstd (Vorgabe: none)
  -o, --output ORDNER       der Ordner, in den geschrieben wird; er muss bestehen
                            (Vorgabe: der Ordner des Schreibtischs)
  -r, --recursive           Ordner bringen auch die Bilder ihrer Unterordner
  --jobs N                  Bilder, die zugleich gelesen und geschrieben werden
                            (Vorgabe: die Prozessoren, die das Programm nutzen darf)
  --files-from DATEI        auch die Dateien lesen, die DATEI nennt, eine je Zeile
                            (DATEI „-“: die Standardeingabe); für Listen, die
                            länger als eine Befehlszeile sind
  -0, --null                die Namen in DATEI enden stattdessen mit einem
                            NUL-Byte (find -print0)
  -q, --quiet               kein Fortschritt und keine Zusammenfassung;
                            Fehlschläge werden weiter genannt
  FARBE ist ein Name, wie ihn die Farbfelder zeigen (Black, White, Sky Blue,
  Button Face, None, ...; Groß- und Kleinschreibung und Leerzeichen zählen
  nicht) oder #RRGGBB.
  Der Fortschritt erscheint auf der Standardfehlerausgabe, wenn sie ein Terminal
  ist; jede Datei, die nicht gelesen oder geschrieben werden konnte, wird dort
  genannt, und eine letzte Zeile sagt, wie viele Dateien wohin geschrieben wurden.

Optionen für beides:
  --memory-budget GRÖSSE    Speicher, den die gelesenen Bilder belegen dürfen,
                            z. B. 1500M oder 2G (Vorgabe: CT_MEMORY_BUDGET, sonst
                            das Kleinste aus 2 GiB, einem Viertel des Speichers
                            und einem Viertel der Speichergrenze der cgroup)
  -h, --help                diesen Text zeigen
  -V, --version             die Version des Programms zeigen

Rückgabewert:
  0  jede Datei wurde gelesen und geschrieben (oder das Fenster geschlossen)
  1  eine Datei ließ sich nicht lesen oder schreiben
  2  falscher Aufruf, oder den Ausgabeordner gibt es nicht
  128+N  durch Signal N beendet (SIGHUP 129, SIGINT 130, SIGTERM 143): die
     Arbeit wurde abgebrochen, nichts halb Geschriebenes blieb zurück
</translation>
    </message>
</context>
<context>
    <name>CommandMessages</name>
    <message>
        <source>Out of memory</source>
        <translation>Nicht genug Speicher</translation>
    </message>
    <message>
        <source>An unknown error occurred</source>
        <translation>Ein unbekannter Fehler ist aufgetreten</translation>
    </message>
    <message>
        <source>&quot;%1&quot; changed after it was opened; open it again</source>
        <translation>„%1“ wurde nach dem Öffnen verändert; öffnen Sie die Datei erneut</translation>
    </message>
    <message>
        <source>No picture is selected. Select a picture in the strip, then save it</source>
        <translation>Kein Bild ist ausgewählt. Wählen Sie ein Bild in der Leiste, dann speichern Sie es</translation>
    </message>
</context>
<context>
    <name>DiskFlush</name>
    <message>
        <source>Cannot flush &quot;%1&quot; to disk. %2</source>
        <translation>„%1“ lässt sich nicht auf die Platte schreiben. %2</translation>
    </message>
</context>
<context>
    <name>DroppedFiles</name>
    <message>
        <source>Cannot open folder &quot;%1&quot;. Permission denied</source>
        <translation>Der Ordner „%1“ lässt sich nicht öffnen. Zugriff verweigert</translation>
    </message>
    <message>
        <source>Folder &quot;%1&quot; holds no picture files</source>
        <translation>Der Ordner „%1“ enthält keine Bilddateien</translation>
    </message>
</context>
<context>
    <name>Program</name>
    <message>
        <source>create-thumbnail: %1
Try &quot;create-thumbnail --help&quot;.
</source>
        <translation>create-thumbnail: %1
Siehe „create-thumbnail --help“.
</translation>
    </message>
</context>
<context>
    <name>SourceFiles</name>
    <message>
        <source>Cannot write file &quot;%1&quot;. Pictures of the strip were read from it, and it is left as it is</source>
        <translation>Die Datei „%1“ lässt sich nicht schreiben. Bilder der Leiste wurden aus ihr gelesen, sie bleibt, wie sie ist</translation>
    </message>
</context>
<context>
    <name>StripCommands</name>
    <message>
        <source>Pictures beyond the memory budget stay in memory (%1 of them): the spool folder takes no more. %2</source>
        <translation>Bilder über dem Speicherbudget bleiben im Speicher (%1): der Auslagerungsordner nimmt nichts mehr auf. %2</translation>
    </message>
    <message>
        <source>The earlier &quot;%1&quot;, which this program had not written, was moved to the trash</source>
        <translation>Die frühere Datei „%1“, die nicht von diesem Programm stammte, wurde in den Papierkorb verschoben</translation>
    </message>
    <message>
        <source>%1 earlier files that this program had not written were moved to the trash:</source>
        <translation>%1 frühere Dateien, die nicht von diesem Programm stammten, wurden in den Papierkorb verschoben:</translation>
    </message>
    <message>
        <source>%1 files could not be read:</source>
        <translation>%1 Dateien ließen sich nicht lesen:</translation>
    </message>
    <message>
        <source>%1 files were not written:</source>
        <translation>%1 Dateien wurden nicht geschrieben:</translation>
    </message>
    <message>
        <source>Cancelled: %1 entries were not written:</source>
        <translation>Abgebrochen: %1 Einträge wurden nicht geschrieben:</translation>
    </message>
    <message>
        <source>1 file was written to &quot;%1&quot;.</source>
        <translation>1 Datei wurde nach „%1“ geschrieben.</translation>
    </message>
    <message>
        <source>%1 files were written to &quot;%2&quot;.</source>
        <translation>%1 Dateien wurden nach „%2“ geschrieben.</translation>
    </message>
</context>
<context>
    <name>TColorBox</name>
    <message>
        <source>Custom...</source>
        <translation>Eigene...</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>Farbe</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Create Thumbnail With IEConvertToThumbnail</source>
        <translation>Miniaturen erstellen mit IEConvertToThumbnail</translation>
    </message>
    <message>
        <source>Open...</source>
        <translation>Öffnen...</translation>
    </message>
    <message>
        <source>Thumbnail</source>
        <translation>Miniatur</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>SaveAs...</source>
        <translation>Speichern...</translation>
    </message>
    <message>
        <source>Save the thumbnail to a file</source>
        <translation>Die Miniatur in eine Datei speichern</translation>
    </message>
    <message>
        <source>Create &amp;&amp; Save</source>
        <translation>Alle sichern</translation>
    </message>
    <message>
        <source>Create thumbnail for all images and save all full size images as tif and thumbnails as jpg</source>
        <translation>Miniaturen aller Bilder erstellen und alle Bilder in voller Größe als TIF und die Miniaturen als JPG speichern</translation>
    </message>
    <message>
        <source>Stretch</source>
        <translation>Dehnen</translation>
    </message>
    <message>
        <source>Stretch the thumbnail</source>
        <translation>Die Miniatur dehnen</translation>
    </message>
    <message>
        <source>Add Border</source>
        <translation>Rahmen</translation>
    </message>
    <message>
        <source>Add a border to the thumbnail</source>
        <translation>Der Miniatur einen Rahmen geben</translation>
    </message>
    <message>
        <source>Border color</source>
        <translation>Rahmenfarbe</translation>
    </message>
    <message>
        <source>Add Shadow</source>
        <translation>Schatten</translation>
    </message>
    <message>
        <source>Add a shadow</source>
        <translation>Einen Schatten hinzufügen</translation>
    </message>
    <message>
        <source>Shadow offset</source>
        <translation>Schattenversatz</translation>
    </message>
    <message>
        <source>Shadow color</source>
        <translation>Schattenfarbe</translation>
    </message>
    <message>
        <source>Background color</source>
        <translation>Hintergrundfarbe</translation>
    </message>
    <message>
        <source>Fit</source>
        <translation>Ganz</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Exit to windows</source>
        <translation>Das Programm beenden</translation>
    </message>
    <message>
        <source>Opening</source>
        <translation>Öffne</translation>
    </message>
    <message>
        <source>Saving</source>
        <translation>Speichere</translation>
    </message>
    <message>
        <source>Another command is still running. Try again when it has ended</source>
        <translation>Ein anderer Befehl läuft noch. Versuchen Sie es erneut, wenn er beendet ist</translation>
    </message>
    <message>
        <source>Width: </source>
        <translation>Breite: </translation>
    </message>
    <message>
        <source>Height: </source>
        <translation>Höhe: </translation>
    </message>
</context>
<context>
    <name>TProgressDialog</name>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>%1 %2 of %3</source>
        <translation>%1 %2 von %3</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>Breche ab...</translation>
    </message>
</context>
<context>
    <name>TerminationSignals</name>
    <message>
        <source>The work did not stop within %1 seconds of the signal; the program ended without waiting for it.</source>
        <translation>Die Arbeit hielt binnen %1 Sekunden nach dem Signal nicht an; das Programm endete, ohne auf sie zu warten.</translation>
    </message>
</context>
<context>
    <name>Unit1Helpers</name>
    <message>
        <source>Could not find Documents folder location.</source>
        <translation>Der Ordner des Schreibtischs wurde nicht gefunden.</translation>
    </message>
</context>
</TS>

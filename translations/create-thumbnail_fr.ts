<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr" sourcelanguage="en">
<context>
    <name>BatchMode</name>
    <message>
        <source>%1 %2 of %3</source>
        <translation>%1 %2 sur %3</translation>
    </message>
    <message>
        <source>Use --output DIR to choose a folder.</source>
        <translation>Choisissez un dossier avec --output DOSSIER.</translation>
    </message>
    <message>
        <source>The output folder &quot;%1&quot; is not a folder</source>
        <translation>Le dossier de sortie « %1 » n’est pas un dossier</translation>
    </message>
    <message>
        <source>The output folder &quot;%1&quot; does not exist</source>
        <translation>Le dossier de sortie « %1 » n’existe pas</translation>
    </message>
    <message>
        <source>Cancelled: %1 pictures were not written, from these files:</source>
        <translation>Annulé : %1 images n’ont pas été écrites, de ces fichiers :</translation>
    </message>
    <message>
        <source>Cancelled: %1 of %2 files were not read.</source>
        <translation>Annulé : %1 fichiers sur %2 n’ont pas été lus.</translation>
    </message>
    <message>
        <source>wrote %1 files to %2</source>
        <translation>%1 fichiers écrits dans %2</translation>
    </message>
    <message>
        <source>; 1 file failed</source>
        <translation> ; 1 fichier en échec</translation>
    </message>
    <message>
        <source>; %1 files failed</source>
        <translation> ; %1 fichiers en échec</translation>
    </message>
    <message>
        <source>Reading and writing</source>
        <translation>Lecture et écriture</translation>
    </message>
    <message>
        <source>wrote 1 file to %1</source>
        <translation>1 fichier écrit dans %1</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>--%1: &quot;%2&quot; is not a colour. Give a colour&apos;s name as the colour boxes show it (for example White or Sky Blue) or #RRGGBB</source>
        <translation>--%1 : « %2 » n’est pas une couleur. Donnez le nom d’une couleur tel que les listes de couleurs le montrent (par exemple White ou Sky Blue) ou #RRGGBB</translation>
    </message>
    <message>
        <source>--%1: &quot;%2&quot; is not a whole number of pixels</source>
        <translation>--%1 : « %2 » n’est pas un nombre entier de pixels</translation>
    </message>
    <message>
        <source>--%1: &quot;%2&quot; is not a whole number from %3 to %4</source>
        <translation>--%1 : « %2 » n’est pas un nombre entier de %3 à %4</translation>
    </message>
    <message>
        <source>--%1: &quot;%2&quot; is not a box such as 150x116 (each side from 1 to %3)</source>
        <translation>--%1 : « %2 » n’est pas un cadre comme 150x116 (chaque côté de 1 à %3)</translation>
    </message>
    <message>
        <source>--%1: this build&apos;s TIFF library cannot write %2</source>
        <translation>--%1 : la bibliothèque TIFF de ce programme ne sait pas écrire %2</translation>
    </message>
    <message>
        <source>--%1: &quot;%2&quot; is not one of none, lzw, deflate, zstd</source>
        <translation>--%1 : « %2 » n’est pas l’un de none, lzw, deflate, zstd</translation>
    </message>
    <message>
        <source>--%1: Cannot open file &quot;%2&quot;. %3</source>
        <translation>--%1 : impossible d’ouvrir le fichier « %2 ». %3</translation>
    </message>
    <message>
        <source>--%1 is an option of --create-and-save</source>
        <translation>--%1 est une option de --create-and-save</translation>
    </message>
    <message>
        <source>-0 tells how the list of --files-from is separated: give --files-from FILE too</source>
        <translation>-0 dit comment la liste de --files-from est séparée : donnez aussi --files-from FICHIER</translation>
    </message>
    <message>
        <source>--output: the folder&apos;s name is empty</source>
        <translation>--output : le nom du dossier est vide</translation>
    </message>
    <message>
        <source>--create-and-save needs at least one file</source>
        <translation>--create-and-save demande au moins un fichier</translation>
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
        <translation>Utilisation :
  create-thumbnail [--memory-budget TAILLE] [FICHIER...]
      Ouvre la fenêtre, avec les images des fichiers dans la bande.
  create-thumbnail --create-and-save [OPTIONS] FICHIER|DOSSIER...
      Sans fenêtre, écrit pour chaque image des fichiers ce qu’écrit « Tout
      enregistrer » : NOM.tif, l’image en taille réelle en TIFF, et
      NOM_thumbnail.jpg, sa miniature ajustée à 150 x 116 pixels en JPEG de
      qualité 3. NOM est le nom du fichier jusqu’à son premier « . » ; les images
      suivantes du même NOM (dont les pages d’un même fichier) sont écrites en
      NOM-2, NOM-3, ... Un dossier apporte ses fichiers d’image par ordre de nom.

Options de --create-and-save (par défaut, celles de la fenêtre) :
  --stretch                 étirer jusqu’au cadre les images plus petites que lui
  --border                  ajouter une bordure d’un pixel
  --border-color COULEUR    la couleur de la bordure (défaut : White)
  --shadow                  ajouter une ombre portée nette
  --shadow-offset N         le décalage de l’ombre en pixels (défaut : 4)
  --shadow-color COULEUR    la couleur de l’ombre (défaut : Black)
  --background-color COULEUR  la couleur derrière l’ombre (défaut : White)
  --quality N               la qualité JPEG de la miniature, de 1 à 100 (défaut : 3)
  --box LxH                 le cadre où tient la miniature (défaut : 150x116)
  --thumbnails-only         n’écrire que les miniatures, pas de TIFF en taille réelle
  --tiff-compression TYPE   none, lzw, deflate ou zstd (défaut : none)
  -o, --output DOSSIER      le dossier où écrire, qui doit exister
                            (défaut : le dossier du bureau)
  -r, --recursive           les dossiers apportent aussi les images de leurs
                            sous-dossiers
  --jobs N                  images lues et écrites à la fois (défaut : les
                            processeurs que le programme peut utiliser)
  --files-from FICHIER      lire aussi les fichiers que FICHIER nomme, un par
                            ligne (FICHIER « - » : l’entrée standard) ; pour les
                            listes plus longues qu’une ligne de commande
  -0, --null                les noms de FICHIER finissent par un octet NUL
                            (find -print0)
  -q, --quiet               ni progression ni résumé ; les échecs restent nommés
  COULEUR est un nom que montrent les listes de couleurs (Black, White, Sky Blue,
  Button Face, None, ... ; la casse et les espaces ne comptent pas) ou #RRGGBB.
  La progression s’affiche sur la sortie d’erreur quand c’est un terminal ; tout
  fichier qui n’a pu être lu ou écrit y est nommé, et une dernière ligne dit
  combien de fichiers ont été écrits et où.

Options communes :
  --memory-budget TAILLE    la mémoire que les images lues peuvent prendre, par ex.
                            1500M ou 2G (défaut : CT_MEMORY_BUDGET, sinon le plus
                            petit de 2 Gio, un quart de la mémoire et un quart de
                            la limite de mémoire du cgroup)
  -h, --help                afficher ce texte
  -V, --version             afficher la version du programme

Code de sortie :
  0  tous les fichiers ont été lus et écrits (ou la fenêtre fermée)
  1  un fichier n’a pas pu être lu ou écrit
  2  mauvaise utilisation, ou le dossier de sortie n’existe pas
  128+N  arrêté par le signal N (SIGHUP 129, SIGINT 130, SIGTERM 143) : le
     travail a été annulé et rien d’écrit à moitié n’est resté
</translation>
    </message>
</context>
<context>
    <name>CommandMessages</name>
    <message>
        <source>Out of memory</source>
        <translation>Mémoire insuffisante</translation>
    </message>
    <message>
        <source>An unknown error occurred</source>
        <translation>Une erreur inconnue s’est produite</translation>
    </message>
    <message>
        <source>&quot;%1&quot; changed after it was opened; open it again</source>
        <translation>« %1 » a été modifié après son ouverture ; ouvrez-le de nouveau</translation>
    </message>
    <message>
        <source>No picture is selected. Select a picture in the strip, then save it</source>
        <translation>Aucune image n’est sélectionnée. Sélectionnez une image dans la bande, puis enregistrez-la</translation>
    </message>
</context>
<context>
    <name>DiskFlush</name>
    <message>
        <source>Cannot flush &quot;%1&quot; to disk. %2</source>
        <translation>Impossible d’écrire « %1 » sur le disque. %2</translation>
    </message>
</context>
<context>
    <name>DroppedFiles</name>
    <message>
        <source>Cannot open folder &quot;%1&quot;. Permission denied</source>
        <translation>Impossible d’ouvrir le dossier « %1 ». Permission refusée</translation>
    </message>
    <message>
        <source>Folder &quot;%1&quot; holds no picture files</source>
        <translation>Le dossier « %1 » ne contient aucun fichier d’image</translation>
    </message>
</context>
<context>
    <name>Program</name>
    <message>
        <source>create-thumbnail: %1
Try &quot;create-thumbnail --help&quot;.
</source>
        <translation>create-thumbnail : %1
Essayez « create-thumbnail --help ».
</translation>
    </message>
</context>
<context>
    <name>SourceFiles</name>
    <message>
        <source>Cannot write file &quot;%1&quot;. Pictures of the strip were read from it, and it is left as it is</source>
        <translation>Impossible d’écrire le fichier « %1 ». Des images de la bande en ont été lues ; il est laissé tel quel</translation>
    </message>
</context>
<context>
    <name>StripCommands</name>
    <message>
        <source>Pictures beyond the memory budget stay in memory (%1 of them): the spool folder takes no more. %2</source>
        <translation>Les images au-delà du budget mémoire restent en mémoire (%1) : le dossier d’échange n’en prend plus. %2</translation>
    </message>
    <message>
        <source>The earlier &quot;%1&quot;, which this program had not written, was moved to the trash</source>
        <translation>L’ancien « %1 », que ce programme n’avait pas écrit, a été mis à la corbeille</translation>
    </message>
    <message>
        <source>%1 earlier files that this program had not written were moved to the trash:</source>
        <translation>%1 anciens fichiers que ce programme n’avait pas écrits ont été mis à la corbeille :</translation>
    </message>
    <message>
        <source>%1 files could not be read:</source>
        <translation>%1 fichiers n’ont pas pu être lus :</translation>
    </message>
    <message>
        <source>%1 files were not written:</source>
        <translation>%1 fichiers n’ont pas été écrits :</translation>
    </message>
    <message>
        <source>Cancelled: %1 entries were not written:</source>
        <translation>Annulé : %1 entrées n’ont pas été écrites :</translation>
    </message>
    <message>
        <source>1 file was written to &quot;%1&quot;.</source>
        <translation>1 fichier a été écrit dans « %1 ».</translation>
    </message>
    <message>
        <source>%1 files were written to &quot;%2&quot;.</source>
        <translation>%1 fichiers ont été écrits dans « %2 ».</translation>
    </message>
</context>
<context>
    <name>TColorBox</name>
    <message>
        <source>Custom...</source>
        <translation>Autre...</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>Couleur</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Create Thumbnail With IEConvertToThumbnail</source>
        <translation>Créer des miniatures avec IEConvertToThumbnail</translation>
    </message>
    <message>
        <source>Open...</source>
        <translation>Ouvrir...</translation>
    </message>
    <message>
        <source>Thumbnail</source>
        <translation>Miniature</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Vider</translation>
    </message>
    <message>
        <source>SaveAs...</source>
        <translation>Enregistrer...</translation>
    </message>
    <message>
        <source>Save the thumbnail to a file</source>
        <translation>Enregistrer la miniature dans un fichier</translation>
    </message>
    <message>
        <source>Create &amp;&amp; Save</source>
        <translation>Tout enregistrer</translation>
    </message>
    <message>
        <source>Create thumbnail for all images and save all full size images as tif and thumbnails as jpg</source>
        <translation>Créer la miniature de toutes les images et enregistrer les images en taille réelle en TIF et les miniatures en JPG</translation>
    </message>
    <message>
        <source>Stretch</source>
        <translation>Étirer</translation>
    </message>
    <message>
        <source>Stretch the thumbnail</source>
        <translation>Étirer la miniature</translation>
    </message>
    <message>
        <source>Add Border</source>
        <translation>Bordure</translation>
    </message>
    <message>
        <source>Add a border to the thumbnail</source>
        <translation>Ajouter une bordure à la miniature</translation>
    </message>
    <message>
        <source>Border color</source>
        <translation>Couleur de la bordure</translation>
    </message>
    <message>
        <source>Add Shadow</source>
        <translation>Ombre</translation>
    </message>
    <message>
        <source>Add a shadow</source>
        <translation>Ajouter une ombre</translation>
    </message>
    <message>
        <source>Shadow offset</source>
        <translation>Décalage de l’ombre</translation>
    </message>
    <message>
        <source>Shadow color</source>
        <translation>Couleur de l’ombre</translation>
    </message>
    <message>
        <source>Background color</source>
        <translation>Couleur du fond</translation>
    </message>
    <message>
        <source>Fit</source>
        <translation>Ajuster</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Exit to windows</source>
        <translation>Quitter le programme</translation>
    </message>
    <message>
        <source>Opening</source>
        <translation>Ouverture</translation>
    </message>
    <message>
        <source>Saving</source>
        <translation>Enregistrement</translation>
    </message>
    <message>
        <source>Another command is still running. Try again when it has ended</source>
        <translation>Une autre commande est en cours. Réessayez quand elle sera terminée</translation>
    </message>
    <message>
        <source>Width: </source>
        <translation>Largeur : </translation>
    </message>
    <message>
        <source>Height: </source>
        <translation>Hauteur : </translation>
    </message>
</context>
<context>
    <name>TProgressDialog</name>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>%1 %2 of %3</source>
        <translation>%1 %2 sur %3</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>Annulation...</translation>
    </message>
</context>
<context>
    <name>TerminationSignals</name>
    <message>
        <source>The work did not stop within %1 seconds of the signal; the program ended without waiting for it.</source>
        <translation>Le travail ne s’est pas arrêté dans les %1 secondes suivant le signal ; le programme s’est terminé sans l’attendre.</translation>
    </message>
</context>
<context>
    <name>Unit1Helpers</name>
    <message>
        <source>Could not find Documents folder location.</source>
        <translation>Impossible de trouver le dossier du bureau.</translation>
    </message>
</context>
</TS>
